// The incoming-call banner of the main window; the phone module gives it the call's caller and buttons.
export class IncomingCall extends Element {
  render() {
    return <div class="incoming-call-banner" id="incoming-call" />;
  }
}
