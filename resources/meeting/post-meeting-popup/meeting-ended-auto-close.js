// The meeting has ended: the box closes itself after 20 s, counting down on its button in the last 10.
import { BoxButton, boxFrame, BoxPage, closeDialog } from "../../dialogs/dialog-frame.js";

export const AUTO_CLOSE_SECONDS = 20;
const COUNTDOWN_FROM = 10;

export class MeetingEndedAutoClose extends BoxPage {
  constructor(props) {
    super();
    this.left = AUTO_CLOSE_SECONDS;
  }

  // The page's clock; a test may hand in one of its own (props.clock with setInterval and clearInterval).
  clock() {
    return (this.props && this.props.clock) || globalThis;
  }

  componentDidMount() {
    super.componentDidMount();
    this.ticker = this.clock().setInterval(() => this.tick(), 1000);
  }

  componentWillUnmount() {
    if (this.ticker !== undefined) this.clock().clearInterval(this.ticker);
  }

  tick() {
    this.left -= 1;
    if (this.left <= 0) {
      this.clock().clearInterval(this.ticker);
      this.ticker = undefined;
      closeDialog(this, true);
      return;
    }
    this.componentUpdate({ left: this.left });
  }

  render(props) {
    const box = props.modalBox || {};
    const label = this.left > COUNTDOWN_FROM ? _("OK") : _("OK") + " (" + this.left + ")";
    return boxFrame(
      { id: "meeting-ended-auto-close", caption: box.title, buttons: [BoxButton({ id: "ok", label, accent: true })] },
      <div class="message">{box.message}</div>
    );
  }
}

export default MeetingEndedAutoClose;
