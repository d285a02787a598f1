// The day that a record opens, between two rules.
import { formatDate } from "../../date-formatter.js";
import { dateOf } from "./message-base.js";

export function dayText(message) {
  const date = dateOf(message);
  return date ? formatDate(date, false) : _("Today");
}

export class DateMarker extends Element {
  this(props) {
    this.props = props;
    this.message = props.message;
  }
  update(message) {
    this.componentUpdate({ message });
  }
  render() {
    return (
      <datemarker>
        <hr />
        <span class="day">{dayText(this.message)}</span>
        <hr />
      </datemarker>
    );
  }
}
