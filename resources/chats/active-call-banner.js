// The banner of a meeting that runs while the main window shows another screen; the team chat's pages fill it.
export class ActiveCallBanner extends Element {
  render() {
    return <div class="active-call-banner" id="active-call" />;
  }
}
