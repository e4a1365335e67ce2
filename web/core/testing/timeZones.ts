// Runs a group of tests once per time zone: one without offset, one with daylight saving
// and one far ahead of UTC (where the local date is often a day after the UTC date).
// Node applies a change of process.env.TZ at once; the check below makes sure it did.

export const TEST_TIME_ZONES = ["UTC", "America/New_York", "Pacific/Kiritimati"] as const;
export type TestTimeZone = (typeof TEST_TIME_ZONES)[number];

const JANUARY_OFFSETS: Readonly<Record<TestTimeZone, number>> = {
  UTC: 0,
  "America/New_York": 300,
  "Pacific/Kiritimati": -840,
};

export function describeInTimeZones(name: string, body: (zone: TestTimeZone) => void): void {
  describe.each(TEST_TIME_ZONES)(`${name} (%s)`, (zone) => {
    let previous: string | undefined;
    beforeAll(() => {
      previous = process.env.TZ;
      process.env.TZ = zone;
      const offset = new Date(2024, 0, 1).getTimezoneOffset();
      if (offset !== JANUARY_OFFSETS[zone]) {
        throw new Error(`time zone ${zone} did not take effect (offset ${offset})`);
      }
    });
    afterAll(() => {
      if (previous === undefined) delete process.env.TZ;
      else process.env.TZ = previous;
    });
    body(zone);
  });
}

/** A clock fixed at one instant. */
export function fixedClock(instant: Date): () => Date {
  return () => new Date(instant.getTime());
}

/** Local wall-clock time in the current zone (month 1 to 12). */
export function local(year: number, month: number, day: number, hours = 0, minutes = 0): Date {
  return new Date(year, month - 1, day, hours, minutes);
}
