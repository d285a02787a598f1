// What the schedule form sends: the form's fields with the start instant, the topic's default and the
// participants joined.
import { startSeconds } from "./schedule-time.js";

export function invitationOf({ date, time, subject, duration, notes, tags }, defaultTopic) {
  return {
    date,
    time,
    tags,
    date_time_utc: startSeconds(date, time),
    duration: parseInt(duration, 10),
    notes,
    subject: subject ? subject : defaultTopic,
    emails: (tags || []).join(","),
  };
}
