// The open-source notices ship as their own text asset, fetched only when the dialog opens.
export async function loadNotices(): Promise<string> {
  const module = await import("./third-party-notices.txt?raw");
  return module.default;
}
