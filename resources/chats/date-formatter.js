// Day and time texts of the chat list, the message list and the gallery. Weeks run from Sunday to Saturday.

export const daysOfWeek = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];
export const months = [
  "January",
  "February",
  "March",
  "April",
  "May",
  "June",
  "July",
  "August",
  "September",
  "October",
  "November",
  "December",
];

// The moment formatDate last looked at; isToday compares with it.
export let today = new Date();

// A Date of what the pages hold (a Date, or milliseconds); undefined for none.
function dateOf(value) {
  if (value === undefined || value === null || value === "") return undefined;
  const date = value instanceof Date ? value : new Date(value);
  return Number.isNaN(date.getTime()) ? undefined : date;
}

export function isToday(value) {
  const date = dateOf(value);
  return (
    !!date &&
    date.getDate() === today.getDate() &&
    date.getMonth() === today.getMonth() &&
    date.getFullYear() === today.getFullYear()
  );
}

// The earlier date first. Only days of one month count: a day of the previous month is never this week.
export function isSameWeek(earlier, later) {
  const a = dateOf(earlier);
  const b = dateOf(later);
  if (!a || !b) return false;
  return (
    a.getFullYear() === b.getFullYear() &&
    a.getMonth() === b.getMonth() &&
    b.getDate() - a.getDate() < 7 &&
    a.getDay() <= b.getDay()
  );
}

export function isSameYear(first, second) {
  const a = dateOf(first);
  const b = dateOf(second);
  return !!a && !!b && a.getFullYear() === b.getFullYear();
}

// The local time of day, short ("9:05 AM") or with seconds.
// Making a formatter is the dear part of formatting a time; the page's locale does not change while it runs.
const timeFormats = new Map();

export function formatTime(value, long) {
  const date = dateOf(value);
  if (!date) return "";
  const style = long ? "medium" : "short";
  let format = timeFormats.get(style);
  if (!format) timeFormats.set(style, (format = new Intl.DateTimeFormat(undefined, { timeStyle: style })));
  return format.format(date);
}

// "Today" (or the time, for the chat list), a weekday of this week, "March 7", or "March 7, 2020".
export function formatDate(value, timeForToday = true) {
  const date = dateOf(value);
  if (!date) return "";
  today = new Date();
  if (isToday(date)) return timeForToday ? formatTime(date) : _("Today");
  if (isSameWeek(date, today)) return _(daysOfWeek[date.getDay()]);
  const day = _(months[date.getMonth()]) + " " + date.getDate();
  if (isSameYear(date, today)) return day;
  return day + ", " + date.getFullYear();
}
