// The phone's progress screen in the main window; the phone module fills it.
export class ProgressScreen extends Element {
  render() {
    return <div class="screen-placeholder" id="progress" screen="progress" />;
  }
}
