// The meeting's access data as label and value rows, from the invitation record's "meeting_access_info".

// The rows [key, label, value] the block shows; with `accessCodeOnly` just the access code.
export function accessRows(info, { accessCodeOnly } = {}) {
  const a = info || {};
  const code = String(a.access_code || "");
  if (accessCodeOnly) return code ? [["access-code", "Access code", code]] : [];
  const rows = [["dial-in", "Dial-in number", String(a.dial_in_number || "")]];
  if (code) rows.push(["access-code", "Access code", code]);
  rows.push(["meeting-id", "Online meeting ID", String(a.online_meeting_id || "")]);
  if (a.security_code) rows.push(["security-code", "Security code", String(a.security_code)]);
  return rows;
}

export function MeetingAccess({ info, accessCodeOnly, flag }) {
  const a = info || {};
  const rows = accessRows(a, { accessCodeOnly });
  const country = a.dial_in_number_obj ? String(a.dial_in_number_obj.country_code || "").toLowerCase() : "";
  return (
    <div class="meeting-access" long={a.access_code && a.security_code ? "" : undefined}>
      {rows.map(([key, label, value]) => (
        <div class={"access-row " + key} key={key}>
          <span class="label">{_(label)}</span>
          <span class="value" dir={key === "dial-in" ? "ltr" : undefined}>
            {key === "dial-in" && flag && country ? <i class={"flag " + country} /> : null}
            {value}
          </span>
        </div>
      ))}
    </div>
  );
}
