// The phone view of the main window; the phone module fills it.
export class Phone extends Element {
  render() {
    return <div class="screen-placeholder" id="phone" screen="phone" />;
  }
}
