// Checks of the main window page, reported to the test through ScriptOM.probe as "ok:<name>" or "fail:<name>: why".
import { check, expect, probe, waitFor } from "./page-checks.js";

async function run() {
  await waitFor(() => document.querySelector("body > main .sidebar"), "the body");
  await check("caption and window buttons", () => {
    expect(document.querySelector("header.window caption").textContent === "Corvana", "caption");
    const roles = [...document.querySelectorAll("header.window .window-button")].map((b) => b.getAttribute("role"));
    expect(roles.join() === "window-minimize,window-maximize,window-close", "buttons " + roles.join());
  });
  // No account: the contacts entry is left out.
  await check("sidebar entries with home current", () => {
    const ids = [...document.querySelectorAll(".sidebar li")].map((li) => li.id);
    expect(ids.join() === "profile,home,phone,messages,settings", "entries " + ids.join());
    expect(document.querySelector(".sidebar li#home").classList.contains("current"), "home current");
    expect(document.querySelector(".sidebar li#phone").hasAttribute("disabled"), "phone disabled");
  });
  await check("window size class follows the window below 900 x 750", async () => {
    const sizeClass = () => document.documentElement.getAttribute("window-size");
    const table = [
      [1024, 768, "normal"],
      [880, 768, "small"],
      [1024, 700, "small"],
      [960, 760, "normal"],
    ];
    for (const [width, height, expected] of table) {
      Window.this.move(0, 0, width, height);
      await waitFor(() => sizeClass() === expected, `${width} x ${height} as ${expected} (is ${sizeClass()})`);
    }
  });
  await check("the compact model keeps the close button and gives the full window back", async () => {
    const kit = Window.this;
    const roles = () =>
      [...document.querySelectorAll("body > header .window-button")].map((b) => b.getAttribute("role")).join();
    expect(kit.isMainWindow && !kit.isCompact(), "the main page starts in the normal model");
    Window.this.move(0, 0, 1000, 760);
    await waitFor(() => kit.box("xywh").join() === "0,0,1000,760", "the full window placed");
    kit.setCompactModel();
    expect(kit.isCompact(), "compact");
    expect(kit.isMaximizable === false, "a compact window is not maximized");
    await waitFor(() => roles() === "window-close", "a close button alone, is " + roles());
    expect(document.querySelector("body > header.window.compact"), "the compact header");
    expect(document.querySelector("body > main").props.compact === true, "the body is compact");
    // First time compact: the default size at the top right of the work area.
    await waitFor(() => kit.box("xywh").join() === "724,0,300,190", "the compact place, is " + kit.box("xywh"));
    // Closing a compact window minimizes it instead.
    const close = new Event("closerequest", { cancelable: true });
    document.dispatchEvent(close);
    expect(close.defaultPrevented, "the compact window stays");
    await waitFor(() => kit.state === Window.WINDOW_MINIMIZED, "minimized instead");
    kit.state = Window.WINDOW_SHOWN;
    await waitFor(() => kit.state === Window.WINDOW_SHOWN, "shown again");
    kit.setNormalModel();
    expect(!kit.isCompact() && kit.isMaximizable, "normal again");
    await waitFor(() => roles() === "window-minimize,window-maximize,window-close", "the full header");
    expect(document.querySelector("body > main").props.compact === false, "the body is full");
    await waitFor(() => kit.box("xywh").join() === "0,0,1000,760", "the full place back, is " + kit.box("xywh"));
  });
  // Every sheet the document applies, those that sheets import included, by their paths under the page's folder.
  const sheetPaths = () => {
    const base = new URL(".", document.baseURI).href;
    const paths = [];
    const walk = (sheet) => {
      if (sheet.href) paths.push(sheet.href.replace(base, ""));
      for (const rule of sheet.cssRules) if (rule.styleSheet) walk(rule.styleSheet);
    };
    for (const sheet of document.styleSheets) walk(sheet);
    return paths;
  };
  const startPaths = sheetPaths();
  await check("the window starts with the sheets of home, not those of the other screens", () => {
    for (const path of ["sidebar/sidebar.css", "home/home.css", "chats/contact-unavailable.css", "window/main.css"])
      expect(startPaths.includes(path), path + " among " + startPaths.join());
    for (const path of ["meeting/meeting.css", "phone/phone.css", "settings/settings.css", "chats/chats.css"])
      expect(!startPaths.includes(path), path + " left for later");
  });
  await check("phone errors pop up centred and kept, or at the top right and closing by themselves", async () => {
    const body = document.querySelector("body > main");
    const near = (a, b) => Math.abs(a - b) <= 2;
    // The window has its full place back (the check before), but the page may still be laid out at the compact size,
    // where a popup does not fit to be centred.
    await waitFor(() => window.innerWidth > 800 && window.innerHeight > 600, "the page at the window's full size");
    // Without a phone object the account is not managed.
    const table = [
      ["login-error", { reason: "login-required" }, "login-required", false, "centre"],
      ["phone-outgoing-call-error", "subscription-upgrade-required", "subscription-upgrade-required", false, "centre"],
      ["phone-outgoing-call-error", "call-failed", "call-failed", false, "top right"],
      ["chat-add-fail", { reason: "login-required" }, "login-required", true, "centre"],
      ["chat-add-fail", { reason: "blocked" }, "blocked", true, "top right"],
    ];
    for (const [event, data, id, sms, where] of table) {
      window.dispatchEvent(new Event(event, { data }));
      // The first one waits for the phone's sheet.
      await waitFor(() => document.querySelector(".phone-error-popup"), event + ": a popup");
      const popup = document.querySelector(".phone-error-popup");
      expect(getComputedStyle(popup).width === "300px", event + ": styled, is " + getComputedStyle(popup).width);
      expect(popup && popup.getAttribute("error") === id, event + ": the popup of " + id);
      expect(popup.hasAttribute("sms") === sms, event + ": sms " + sms);
      expect(popup.hasAttribute("auto-close") === (where !== "centre"), event + ": closes by itself off centre");
      const b = body.getBoundingClientRect();
      const p = popup.getBoundingClientRect();
      if (where === "centre") {
        expect(near(p.left + p.width / 2, b.left + b.width / 2) && near(p.top + p.height / 2, b.top + b.height / 2),
               event + ": centred, is at " + p.left + "," + p.top);
        document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
        expect(document.querySelector(".phone-error-popup") === popup, event + ": a centred popup stays");
      } else {
        expect(near(p.right, b.right) && near(p.top, b.top), event + ": top right, is at " + p.right + "," + p.top);
        document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
        expect(!document.querySelector(".phone-error-popup"), event + ": closes by itself");
      }
      if (popup.isConnected) popup.querySelector("button.close").click();
      expect(!document.querySelector(".phone-error-popup"), event + ": closed by its button");
    }
  });
  await check("the other screens' sheets come in the order of mainwindow.css", async () => {
    const all = await fetch("mainwindow.css").then((r) => r.text());
    const order = [...all.matchAll(/@import url\(([^)]+)\)/g)].map((m) => m[1]);
    const shown = sheetPaths().filter((path) => order.includes(path));
    expect(shown.join() === order.join(), "sheets " + shown.join());
  });
  await check("an unknown screen is named as such", () => {
    const view = document.querySelector("body > main").view("nowhere");
    const shown = document.createElement("div");
    shown.patch([view]);
    expect(shown.querySelector("h1") && shown.textContent === "Undefined screen", "heading " + shown.innerHTML);
  });
  probe().note("ready");

  // The test shows a common box with Markdown, then the about box, each in a dialog window over this one; each is
  // answered by its button.
  const dialogWith = (selector) => {
    for (const w of uikit.windows()) {
      const found = w.document && w.document.querySelector(selector);
      if (found) return found;
    }
    return null;
  };
  try {
    await waitFor(() => dialogWith("dialog#message-box"), "the common box");
  } catch (e) {
    probe().note("fail:common box: " + e.message);
    return;
  }
  await check("common box renders its Markdown and answers", async () => {
    expect(!document.querySelector("dialog#message-box"), "not a layer of the main window");
    expect(document.documentElement.classList.contains("dialog-shown"), "the main window knows a dialog is up");
    const box = dialogWith("dialog#message-box");
    const dialogWindow = box.ownerDocument.defaultView;
    expect(dialogWindow.Window.this.parent.box("xywh")[2] === Window.this.box("xywh")[2], "owned by the main window");
    await waitFor(() => dialogWindow.Window.this.state === Window.WINDOW_SHOWN, "the dialog window shown");
    const message = box.querySelector(".message");
    const strong = message.querySelector("strong");
    expect(strong && strong.textContent === "now", "bold text in " + message.outerHTML);
    expect(!message.querySelector("a"), "no link for a script address");
    box.querySelector("button#yes").click();
    await waitFor(() => !dialogWith("dialog#message-box"), "the box to close");
  });
  await waitFor(() => dialogWith("dialog#about"), "the about box");
  await check("about box shows name and version and answers", async () => {
    const about = dialogWith("dialog#about");
    expect(about.querySelector("header > caption.about_header").textContent === "Corvana", "caption");
    expect(about.querySelector(".app_name").textContent === "Corvana", "name");
    expect(about.querySelector(".version").textContent === "Version: 1.2.3", "version");
    expect(about.ownerDocument.title === "Corvana", "the caption is the window's title");
    const sheets = about.ownerDocument.querySelectorAll('link[rel="stylesheet"]');
    const links = [...sheets].map((l) => l.href.split("/").pop());
    expect(links.join() === "mainwindow.css,linux.css,dialog.css", "every screen's sheets, links " + links.join());
    about.querySelector("button#host").click();
    await waitFor(() => !dialogWith("dialog#about"), "the about box to close");
  });
  probe().note("done");
}

run();
