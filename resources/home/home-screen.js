// The home screen: the view that the home state's "currentScreen" selects, locked while an operation runs.
import * as Backend from "../backend.js";
import { Home } from "./home.js";
import { Join } from "./join.js";
import { Login } from "./login.js";
import { SSOWait } from "./sso.js";
import { Schedule } from "./schedule/schedule.js";

function homeObject(props) {
  if (props && props.home) return props.home;
  return Backend.screen ? Backend.screen.home : undefined;
}

export class HomeScreen extends Element {
  constructor(props) {
    super();
    this.readState(homeObject(props));
  }

  readState(home) {
    const state = home ? home.getState() : { currentScreen: "home" };
    const screen = Backend.screen ? Backend.screen.getState() : {};
    let current = state.currentScreen;
    // The settings window and the sign-up popup show the browser sign-in wait themselves.
    if (current === "sso_wait" && (screen.settingsShown || screen.modalBox)) current = "home";
    this.currentView = current;
    this.progress = !!state.progress;
  }

  componentDidMount() {
    this.onHomeChange = () => {
      this.readState(homeObject(this.props));
      this.componentUpdate();
    };
    onGlobalEvent("home-screen-change", this.onHomeChange);
  }

  componentWillUnmount() {
    offGlobalEvent("home-screen-change", this.onHomeChange);
  }

  view(home) {
    switch (this.currentView) {
      case "home":
        return <Home key="home" home={home} />;
      case "join_meeting":
        return <Join key="join" home={home} />;
      case "login":
        return <Login key="login" home={home} />;
      case "sso_wait":
        return <SSOWait key="sso_wait" home={home} controller={home} />;
      case "schedule":
        return <Schedule key="schedule" home={home} />;
      default:
        return <h1 key="undefined">{"Undefined: " + this.currentView}</h1>;
    }
  }

  render(props) {
    const home = homeObject(props);
    return (
      <div class="home-screen" disabled={this.progress} inert={this.progress}>
        {this.view(home)}
      </div>
    );
  }

  ["on click at [not-available]"](event, el) {
    if (Backend.screen) Backend.screen.notAvailable(el.getAttribute("na_title") || "");
    return true;
  }
}
