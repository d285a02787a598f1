// The phone screen of the main window: the resource lists beside the dialer, the call in progress or the post-call
// dialog; before the phone is verified, the verification screen.
import { phone, screen } from "../backend.js";
import { PanelDialer } from "./panel-dialer.js";
import { PanelInCall } from "./panel-in-call.js";
import { PostCallPopup } from "./panel-in-post-call.js";
import { Resources } from "./resources.js";
import { VerificationScreen } from "./verification-screen.js";

function readState() {
  return (phone && phone.getState()) || {};
}

export class Phone extends Element {
  this(props) {
    this.props = props;
    if (this.state === undefined) this.state = readState();
  }

  componentDidMount() {
    this.onChange = () => {
      this.state = readState();
      this.componentUpdate();
    };
    onGlobalEvent("phone-change", this.onChange);
  }
  componentWillUnmount() {
    offGlobalEvent("phone-change", this.onChange);
  }

  // Dragging the splitter moves the border between the lists and the panels, within the row; the lists keep the
  // width they were given across redraws.
  ["on mousedown at .phone-columns > .splitter"](evt, splitter) {
    const row = splitter.parentElement;
    const lists = row.querySelector(".phone-resources");
    if (!lists) return false;
    const startX = evt.clientX;
    const startWidth = lists.getBoundingClientRect().width;
    const limit = row.getBoundingClientRect().width - splitter.getBoundingClientRect().width;
    const move = (e) => {
      this.listsWidth = Math.round(Math.min(Math.max(startWidth + e.clientX - startX, 0), limit));
      this.componentUpdate();
    };
    const up = () => {
      document.removeEventListener("mousemove", move);
      document.removeEventListener("mouseup", up);
    };
    document.addEventListener("mousemove", move);
    document.addEventListener("mouseup", up);
    return true;
  }

  panel() {
    const state = this.state;
    if (state.postCallDialogEnabled) return <PostCallPopup />;
    if (state.currentCall) return <PanelInCall />;
    return <PanelDialer />;
  }

  render() {
    const state = this.state;
    if (!phone || !phone.isPhoneVerified()) {
      const home = screen && screen.home ? screen.home.getState() : {};
      return (
        <div class="phone-screen" id="phone" screen="phone">
          <VerificationScreen loggedIn={!!(home && home.loggedIn)} />
        </div>
      );
    }
    // A call in progress keeps its Hang up while the service is away (the in-call panel greys out its other
    // controls itself): the call ends here.
    const inCall = !!state.currentCall && !state.postCallDialogEnabled;
    const disabled = (!!state.progress || !state.ready) && !inCall;
    return (
      <div class="phone-screen" id="phone" screen="phone">
        <div
          class="phone-columns"
          style={this.listsWidth === undefined ? undefined : "--lists-width:" + this.listsWidth + "px"}
        >
          <Resources />
          <div class="splitter" />
          <div class="phone-panels" disabled={disabled ? "" : undefined}>
            {this.panel()}
          </div>
        </div>
      </div>
    );
  }
}
