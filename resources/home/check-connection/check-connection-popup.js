// The connection check's popup: its four stages with their marks, a failed stage's report and the bandwidth
// figures. The check runs exactly while the popup exists.
import * as Backend from "../../backend.js";

const STAGES = [
  ["online_configuration", "onlineConfiguration", "Online configuration"],
  ["web_services", "webServices", "Web services"],
  ["media_server", "mediaServer", "Media server"],
  ["available_bandwidth", "availableBandwidth", "Available bandwidth"],
];

export class CheckConnectionPopup extends Element {
  constructor() {
    super();
    this.checkState = {};
    this.reportShown = false;
    this.availableBandwidthShown = false;
  }

  componentDidMount() {
    const check = Backend.checkConnection;
    if (!check) return;
    check.start();
    this.onCheckChange = () => this.componentUpdate({ checkState: check.getState() || {} });
    onGlobalEvent("check-connection-state-change", this.onCheckChange);
  }

  componentWillUnmount() {
    if (this.onCheckChange) offGlobalEvent("check-connection-state-change", this.onCheckChange);
    if (Backend.checkConnection) Backend.checkConnection.stop();
  }

  render() {
    const s = this.checkState;
    if (this.reportShown) {
      return (
        <div class="check-connection-popup">
          <div class="message report">{s.report ? s.report.message : ""}</div>
        </div>
      );
    }
    if (this.availableBandwidthShown) {
      return (
        <div class="check-connection-popup">
          <div class="message bandwidth">
            <div class="latency">{s.latency}</div>
            <div class="upload">{s.uploadSpeed}</div>
            {s.downloadSpeed ? <div class="download">{s.downloadSpeed}</div> : null}
          </div>
        </div>
      );
    }
    return (
      <div class="check-connection-popup">
        <ul name="check_connection">
          {STAGES.map(([name, key, label]) => (
            <li name={name} state={s[key] || "pending"}>
              {_(label)}
            </li>
          ))}
        </ul>
      </div>
    );
  }

  ["on click at li"](event, li) {
    const s = this.checkState;
    if (!s || Object.keys(s).length === 0) return true;
    const name = li.getAttribute("name");
    if (s.report && s.report.message && s.report.failedTest === name) {
      this.componentUpdate({ reportShown: true });
    } else if (name === "available_bandwidth" && s.availableBandwidth !== "pending" && s.latency) {
      this.componentUpdate({ availableBandwidthShown: true });
    }
    return true;
  }

  ["on click at .message"]() {
    this.componentUpdate({ reportShown: false, availableBandwidthShown: false });
    return true;
  }
}
