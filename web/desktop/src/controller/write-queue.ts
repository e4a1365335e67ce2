// The one write queue of the app: vault jobs run one after the other, each seeing the
// task list the one before it left. A failing job does not stop the queue; its caller
// gets the failure, the queue only waits for it to end.

export type Job<T> = () => T | Promise<T>;

export class WriteQueue {
  private tail: Promise<void> = Promise.resolve();

  /** Runs the job after every earlier one; answers the job's own outcome. */
  enqueue<T>(job: Job<T>): Promise<T> {
    const run = this.tail.then(job);
    this.tail = run.then(
      () => undefined,
      () => undefined,
    );
    return run;
  }

  /** Completes when every job queued so far has ended; never fails. */
  settled(): Promise<void> {
    return this.tail;
  }
}
