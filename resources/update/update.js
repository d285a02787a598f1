// The update screen: a spinner and the progress of the update that is being installed.
import { screen } from "../backend.js";

function readProgress() {
  const progress = screen ? screen.updateProgress : undefined;
  return progress ? { phase: progress.first, percent: progress.second } : { phase: "updating", percent: 0 };
}

export class Update extends Element {
  this(props) {
    this.props = props;
    this.progress = readProgress();
  }

  componentDidMount() {
    this.onChange = () => this.componentUpdate({ progress: readProgress() });
    onGlobalEvent("update-change", this.onChange);
  }

  componentWillUnmount() {
    offGlobalEvent("update-change", this.onChange);
  }

  render() {
    const { phase, percent } = this.progress;
    const message = phase === "loading" ? _("Updating %1% %...").format(percent) : _("Updating ...");
    return (
      <div class="update_overlay update">
        <div class="content">
          <div class="spinner" />
          <div class="message">{message}</div>
        </div>
      </div>
    );
  }
}
