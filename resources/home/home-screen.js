// The home screen: the view that the home state's "currentScreen" selects, locked while an operation runs.
import * as Backend from "../backend.js";
import { Home } from "./home.js";

// The views other than the start view come with their modules on first use; until then the screen draws nothing
// in their place and draws again once the module is there.
const LAZY = {
  join_meeting: ["./join.js", "Join"],
  login: ["./login.js", "Login"],
  sso_wait: ["./sso.js", "SSOWait"],
  schedule: ["./schedule/schedule.js", "Schedule"],
};
const loaded = new Map();
const loading = new Map();

function loadView(path) {
  let load = loading.get(path);
  if (!load) {
    load = import(path).then(
      (module) => {
        loaded.set(path, module);
        return module;
      },
      (e) => {
        loading.delete(path);
        console.error("View " + path + " failed to load: " + (e && e.message ? e.message : e));
        throw e;
      },
    );
    loading.set(path, load);
  }
  return load;
}

// The module of the view the home object shows, for a window to await before its first drawing; null when there is
// none to load.
export function homeViewNeededAtStart(home) {
  const state = home ? home.getState() : { currentScreen: "home" };
  const lazy = LAZY[state.currentScreen];
  if (!lazy || loaded.has(lazy[0])) return null;
  return loadView(lazy[0]).catch(() => null);
}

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

  lazy(key) {
    const [path, name] = LAZY[key];
    const module = loaded.get(path);
    if (module) return module[name];
    loadView(path).then(
      () => {
        if (this.isConnected) this.componentUpdate();
      },
      () => {},
    );
    return null;
  }

  view(home) {
    switch (this.currentView) {
      case "home":
        return <Home key="home" home={home} />;
      case "join_meeting": {
        const Join = this.lazy("join_meeting");
        return Join ? <Join key="join" home={home} /> : null;
      }
      case "login": {
        const Login = this.lazy("login");
        return Login ? <Login key="login" home={home} /> : null;
      }
      case "sso_wait": {
        const SSOWait = this.lazy("sso_wait");
        return SSOWait ? <SSOWait key="sso_wait" home={home} controller={home} /> : null;
      }
      case "schedule": {
        const Schedule = this.lazy("schedule");
        return Schedule ? <Schedule key="schedule" home={home} /> : null;
      }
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
