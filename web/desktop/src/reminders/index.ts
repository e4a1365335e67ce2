export * from "./scheduler";
export { useReminders, ReminderToastView, type Reminders } from "./useReminders";
