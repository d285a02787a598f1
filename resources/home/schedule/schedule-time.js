// The schedule form's times: the proposed start and the time-zone line.

// The next half hour at or after now: minutes 30 when the current minute is 30 or less, else the next full hour.
// Seconds stay as they are.
export function proposedStart(now) {
  const start = new Date(now.getTime());
  if (start.getMinutes() <= 30) {
    start.setMinutes(30);
  } else {
    start.setMinutes(0);
    start.setHours(start.getHours() + 1);
  }
  return start;
}

// " GMT +05.00" from the script date's offset (minutes behind UTC); half hours show their whole hours only.
export function timezoneText(timezoneOffsetMinutes) {
  const hours = Math.trunc(-timezoneOffsetMinutes / 60);
  const sign = hours > 0 ? "+" : "";
  const digits = hours < 0 ? "-" + String(-hours) : String(hours);
  return " GMT " + sign + digits.padStart(2, "0") + ".00";
}

// The start instant, in seconds since 1970, of the chosen date at the chosen time of day (local time).
export function startSeconds(date, time) {
  const at = new Date(date.getFullYear(), date.getMonth(), date.getDate(), time.getHours(), time.getMinutes(),
                      time.getSeconds());
  return Math.floor(at.getTime() / 1000);
}
