// Checks of the home screen's pages, reported to the test through ScriptOM.probe as "ok:<name>" or
// "fail:<name>: why"; the test's side of each step is asked for with probe.act(name).
const probe = () => ScriptOM.probe;
const settle = (ms = 0) => new Promise((resolve) => setTimeout(resolve, ms));
// The boxes open in dialog windows of their own over the main window.
const inDialogs = (selector) => {
  for (const w of uikit.windows()) {
    const found = w.document && w.document.querySelector(selector);
    if (found) return found;
  }
  return null;
};
const q = (selector) => document.querySelector(selector) || (selector.startsWith("dialog#") ? inDialogs(selector) : null);
const qa = (selector) => [...document.querySelectorAll(selector)];
const text = (selector) => (q(selector) ? q(selector).textContent.trim() : undefined);

async function check(name, body) {
  try {
    await body();
    probe().note("ok:" + name);
  } catch (e) {
    probe().note("fail:" + name + ": " + (e && e.message ? e.message : String(e)));
  }
}

function expect(cond, what) {
  if (!cond) throw new Error(what);
}

async function waitFor(condition, what, tries = 2000) {
  for (let i = 0; i < tries; ++i) {
    if (condition()) return;
    await settle(25);
  }
  throw new Error("timed out waiting for " + what + "; view: " + (q(".home-screen") || document.body).outerHTML.slice(0, 600));
}

function type(input, value) {
  input.value = value;
  input.dispatchEvent(new Event("input", { bubbles: true }));
}

function press(input, key) {
  input.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
}

// Timers that run only when told to.
function manualClock() {
  let now = 0;
  let next = 1;
  const due = new Map();
  return {
    now: () => now,
    setTimeout(fn, ms) {
      due.set(next, { at: now + (ms || 0), fn });
      return next++;
    },
    clearTimeout: (id) => due.delete(id),
    advance(ms) {
      now += ms;
      for (const [id, t] of [...due].sort((a, b) => a[1].at - b[1].at)) {
        if (t.at > now) continue;
        due.delete(id);
        t.fn();
      }
    },
  };
}

function pressOutside() {
  document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
}

// A point inside a button, clear of its label.
function edgePoint(selector) {
  const r = q(selector).getBoundingClientRect();
  return Math.round(r.left + 6) + "," + Math.round(r.top + r.height / 2);
}

// Runs the test's action that raises the home and settings change events (the settings one last) and waits for
// that one; the views' re-renders follow it.
async function rerendered(action) {
  let arrived = false;
  const mark = () => (arrived = true);
  window.addEventListener("settings-change", mark, { once: true });
  probe().act(action);
  await waitFor(() => arrived, "the settings-change event");
  await settle();
}

async function backToStart() {
  q("button#back").click();
  await waitFor(() => q(".home.start-view"), "the start view");
}

async function run() {
  await waitFor(() => q(".home.start-view") && q("body > main .sidebar"), "the start view");

  await check("signed-out start view", () => {
    expect(text(".join-section h1") === "Join.", "join heading " + text(".join-section h1"));
    expect(text(".join-section p") === "Join a meeting", "join line");
    expect(text("button#join") === "Join", "join button");
    expect(text(".host-section h1") === "Host.", "host heading");
    expect(text(".host-section p") === "Start or record a meeting", "host line");
    expect(text("button#host") === "Host", "host button");
    expect(text("button#signup") === "Sign Up", "sign up");
    expect(text("a#login-link") === "or Log in", "log in link");
    expect(!q("button#back"), "no Back on the start view");
    expect(!q(".welcome-banner") && !q(".plan-banner"), "no greeting, no plan banner");
    expect(!q("button#host-options"), "no hosting options without ad hoc meetings");
    const schedule = q("button#schedule");
    expect(schedule && getComputedStyle(schedule).visibility === "hidden", "the Schedule button hidden");
    expect(schedule.getBoundingClientRect().height > 0, "the Schedule button keeps its place");
    expect(q("button#check-connection"), "the connection check is offered");
  });
  // The web fonts move the layout when they arrive.
  await document.fonts.ready;
  await settle(100);
  probe().note(
    "shot:join=" + edgePoint("button#join") + ";host=" + edgePoint("button#host") + ";signup=" +
      edgePoint("button#signup") + ";schedule=" + edgePoint("button#schedule")
  );
  probe().note("shot-ready");
  // The test may wait long for the paint on a loaded machine.
  await waitFor(() => probe().shotTaken(), "the screenshot", 8000);

  await check("join form shows the state's validation errors", async () => {
    q("button#join").click();
    await waitFor(() => q(".join.view"), "the join view");
    expect(q("button#back"), "Back on the join view");
    q("form#join button[type=submit]").click();
    await waitFor(() => q('.error[for="name"]') && q('.error[for="meeting_id"]'), "the field errors");
    expect(text('.error[for="name"]') === "Missing participant name", "name error " + text('.error[for="name"]'));
    expect(text('.error[for="meeting_id"]') === "Missing online meeting ID or One Number", "meeting ID error");
    type(q('input[name="name"]'), "Ann");
    await waitFor(() => !q('.error[for="name"]'), "the name error to go");
    expect(q('.error[for="meeting_id"]'), "the meeting ID error stays");
    expect(q('input[name="name"]').value === "Ann", "the typed name stays");
    await backToStart();
  });

  await check("join history: drop-down, picking an entry, Clear History", async () => {
    probe().act("join-history");
    q("button#join").click();
    await waitFor(() => q(".join.view .meeting-id-combo"), "the drop-down");
    const input = q('.meeting-id-combo input[name="meeting_id"]');
    expect(input.value === "111", "the last meeting ID " + input.value);
    expect(q('input[name="name"]').value === "Bea", "the remembered name");
    q("button#meeting-id-drop").click();
    await waitFor(() => q(".meeting-id-combo li.history-id"), "the list");
    const ids = qa(".meeting-id-combo li.history-id").map((li) => li.textContent);
    expect(ids.join() === "111,222", "history " + ids.join());
    q(".meeting-id-combo li.history-id[value=\"222\"]").dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    await waitFor(() => !q(".meeting-id-combo li.history-id"), "the list to close");
    expect(q('.meeting-id-combo input[name="meeting_id"]').value === "222", "the picked ID");
    q("button#meeting-id-drop").click();
    await waitFor(() => q(".meeting-id-combo li.clear-history"), "Clear History");
    q(".meeting-id-combo li.clear-history").dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    await waitFor(() => !q(".meeting-id-combo"), "the plain input");
    expect(q('input[name="meeting_id"]').value === "", "an empty meeting ID");
    expect(probe().act("history-cleared"), "the history cleared natively");
    await rerendered("join-rerender");
    expect(!q(".meeting-id-combo") && q('input[name="meeting_id"]').value === "", "cleared after a re-render");
    await backToStart();
  });

  await check("typed join credentials outlive re-renders and are what is submitted", async () => {
    probe().act("join-stored-address");
    q("button#join").click();
    await waitFor(() => q(".join.view .meeting-id-combo"), "the join view with the history");
    const field = (name) => q('form#join input[name="' + name + '"]');
    expect(field("meeting_id").value === "ann.local", "the stored meeting ID " + field("meeting_id").value);
    type(field("name"), "Ben");
    field("meeting_id").value = "";
    type(field("meeting_id"), "ben.local");
    // The stored e-mail changes while the person types; the untouched field takes it.
    await rerendered("join-stored-email");
    const seen = () => ["name", "email", "meeting_id"].map((n) => field(n).value).join();
    expect(seen() === "Ben,bea@x.example,ben.local", "after the stored change " + seen());
    type(field("email"), "ben@x.example");
    await rerendered("join-rerender");
    expect(seen() === "Ben,ben@x.example,ben.local", "after the re-renders " + seen());
    q("form#join button[type=submit]").click();
    await waitFor(() => probe().act("join-submitted"), "the join to reach the meeting");
    await backToStart();
  });

  await check("Sign Up opens the sign-up page", async () => {
    q("button#signup").click();
    expect(probe().act("signup-opened"), "the sign-up page opened");
  });

  await check("login error under the form, view and sidebar disabled meanwhile", async () => {
    q("a#login-link").click();
    await waitFor(() => q(".login.view"), "the login view");
    expect(text(".login.view h1") === "Log in.", "heading " + text(".login.view h1"));
    expect(!q('input[name="persist"]'), "no Stay logged in without hosting");
    q("button#login").click();
    await waitFor(() => q('.error[for="login"]') && q('.error[for="password"]'), "the empty form's errors");
    type(q('input[name="password"]'), "x");
    await waitFor(() => !q('.error[for="password"]'), "the password error to go");
    expect(q('.error[for="login"]'), "the e-mail error stays");
    probe().act("login-fails");
    type(q('input[name="login"]'), "user@site.example");
    type(q('input[name="password"]'), "Secret-pass1");
    q("button#login").click();
    await waitFor(
      () => q(".home-screen").hasAttribute("disabled") && q(".sidebar[disabled]"),
      "the view and the sidebar disabled"
    );
    probe().act("resume-beats");
    await waitFor(() => q('.login.view .error[for="_summary"]'), "the error under the form");
    await waitFor(() => !q(".home-screen").hasAttribute("disabled") && !q(".sidebar[disabled]"), "enabled again");
    expect(text('.error[for="_summary"]').length > 0, "the message");
  });

  await check("browser sign-in wait hides the sidebar and Cancel ends it", async () => {
    probe().act("sso-cancels");
    ScriptOM.screen.home.loginWithCredentials({ sso_brand: "google", persist: true });
    await waitFor(() => q(".sso-wait"), "the wait view");
    expect(text(".sso-wait .wait-text").startsWith("Please complete login in new browser window."), "wait text");
    await waitFor(() => !q(".sidebar"), "the sidebar to hide");
    expect(!q(".home-screen").hasAttribute("disabled"), "a browser sign-in leaves the view enabled");
    expect(q(".sso-wait button#back"), "Back on the wait view");
    q("button#sso-cancel").click();
    expect(probe().act("sso-cancelled"), "the account was told");
    // The account ends the cancelled sign-in.
    probe().act("resume-beats");
    await waitFor(() => q(".login.view") && q(".sidebar"), "the login view and the sidebar back");
    await backToStart();
    // Leaving the wait view by Back cancels the browser sign-in too.
    probe().act("sso-cancels");
    ScriptOM.screen.home.loginWithCredentials({ sso_brand: "apple", persist: true });
    await waitFor(() => q(".sso-wait"), "the wait view again");
    q(".sso-wait button#back").click();
    await waitFor(() => q(".home.start-view") && q(".sidebar"), "the start view and the sidebar");
    expect(probe().act("sso-cancelled-twice"), "the account was told again");
    // A failed browser sign-in shows the login view.
    probe().act("resume-beats");
    await waitFor(() => q(".login.view"), "the login view after the cancelled sign-in");
    await backToStart();
  });

  await check("sign-up popup answers its close control", async () => {
    probe().act("signup-popup");
    await waitFor(() => q("dialog#signup-popup"), "the popup");
    expect(q('dialog#signup-popup input[name="login"]').value === "ann@site.example", "the e-mail");
    expect(text("dialog#signup-popup .title") === "Almost there", "the title");
    expect(text("dialog#signup-popup button#signup") === "Create My Free Account", "the button");
    expect(!q("dialog#signup-popup .sso-login"), "no browser sign-in without it enabled");
    q("dialog#signup-popup .close-control").click();
    await waitFor(() => !q("dialog#signup-popup"), "the popup to close");
    await waitFor(() => probe().act("box-gone"), "the box answered");
  });

  await check("ad hoc and login-message boxes answer", async () => {
    probe().act("adhoc-box");
    await waitFor(() => q("dialog#adhoc"), "the ad hoc box");
    expect(text("dialog#adhoc caption") === "Ongoing meeting", "caption");
    expect(text("dialog#adhoc .message") === "A meeting runs in your ad hoc ID.", "message");
    expect(text("dialog#adhoc button#host") === "Host new meeting", "host button");
    expect(text("dialog#adhoc button#continue") === "Proceed with ongoing", "continue button");
    q("dialog#adhoc button#continue").click();
    await waitFor(() => !q("dialog#adhoc") && probe().act("adhoc-answered"), "the answer");
    probe().act("login-message");
    await waitFor(() => q("dialog#login-message"), "the login message");
    expect(text("dialog#login-message .message") === "You are in.", "message");
    expect(!q("dialog#login-message footer button"), "no buttons");
    q("dialog#login-message .close-control").click();
    await waitFor(() => !q("dialog#login-message") && probe().act("box-gone"), "the message to close");
  });

  await check("connection-check popup follows the check's states", async () => {
    const states = () =>
      qa(".check-connection-popup li")
        .map((li) => li.getAttribute("name") + "=" + li.getAttribute("state"))
        .join();
    q("button#check-connection").click();
    await waitFor(() => q(".check-connection-popup"), "the popup");
    expect(probe().act("check-started"), "the check started");
    expect(
      states() === "online_configuration=pending,web_services=pending,media_server=pending,available_bandwidth=pending",
      "first states " + states()
    );
    q('li[name="web_services"]').click();
    expect(!q(".check-connection-popup .message"), "no report before a state arrived");
    probe().act("check-progress");
    await waitFor(
      () => states() === "online_configuration=success,web_services=fail,media_server=in_progress,available_bandwidth=success",
      "the new states"
    );
    q('li[name="web_services"]').click();
    await waitFor(() => q(".check-connection-popup .message.report"), "the report");
    expect(text(".message.report") === "Web services unreachable", "report " + text(".message.report"));
    q(".check-connection-popup .message").click();
    await waitFor(() => q('li[name="available_bandwidth"]'), "the list again");
    q('li[name="available_bandwidth"]').click();
    await waitFor(() => q(".message.bandwidth"), "the figures");
    expect(text(".message.bandwidth .latency") === "20 ms", "latency");
    expect(text(".message.bandwidth .upload") === "4 Mbit/s", "upload");
    expect(!q(".message.bandwidth .download"), "no empty download line");
    // The popup's timers run on a clock of the check's own from here.
    const clock = manualClock();
    uikit.setClockForTesting(clock);
    try {
      pressOutside();
      await waitFor(() => !q(".check-connection-popup"), "the popup to close");
      expect(probe().act("check-stopped"), "the check stopped");
      q("button#check-connection").click();
      clock.advance(399);
      q("button#check-connection").click();
      expect(!q(".check-connection-popup"), "clicks within 400 ms of closing do not reopen it");
      clock.advance(2);
      q("button#check-connection").click();
      await waitFor(() => q(".check-connection-popup"), "the popup again");
    } finally {
      uikit.setClockForTesting(null);
    }
    pressOutside();
    await waitFor(() => !q(".check-connection-popup"), "the popup to close again");
  });

  await check("signed in: greeting, Schedule, meeting info, plan banner", async () => {
    probe().act("sign-in");
    await waitFor(() => q(".welcome-banner"), "the greeting");
    expect(text(".welcome-banner") === "Welcome back !", "greeting " + text(".welcome-banner"));
    expect(getComputedStyle(q("button#schedule")).visibility === "visible", "Schedule shown");
    expect(q("button#copy-meeting-info") && !q("button#signup"), "meeting info instead of Sign Up");
    probe().act("plan");
    await waitFor(() => q(".plan-banner"), "the plan banner");
    expect(!q(".welcome-banner"), "the banner takes the greeting's place");
    const title = document.createElement("div");
    title.innerHTML = ScriptOM.i18n.getFreeTrialExpiresDays(5);
    expect(title.textContent.includes("5"), "counted text " + title.textContent);
    expect(text(".plan-banner .plan-title") === title.textContent.trim(), "title " + text(".plan-banner .plan-title"));
    expect(q(".plan-banner .plan-title .day_count"), "the kit's class shorthand made a class");
    q("button#upgrade").click();
    expect(probe().act("upgrade-seen"), "the upgrade went to the controller");
  });

  await check("Copy meeting info shows the copy states of copies from home", async () => {
    const button = () => q("button#copy-meeting-info");
    expect(button() && text("button#copy-meeting-info") === "Copy meeting info", "the button");
    button().click();
    await waitFor(() => button().hasAttribute("copying"), "Copying");
    expect(button().getAttribute("label_copying") === "Copying", "its label");
    expect(probe().act("invitation-asked"), "the invitation was asked for");
    probe().act("invitation-loaded");
    await waitFor(() => button().hasAttribute("copied") && !button().hasAttribute("copying"), "Copied");
    // The mark goes after its two seconds.
    probe().act("resume-beats");
    await waitFor(() => !button().hasAttribute("copied"), "the plain button again");
  });

  await check("hosting options: label, menu, the reference arriving, the choice", async () => {
    probe().act("adhoc-available");
    await waitFor(() => q("button#host-options"), "the chevron");
    expect(text(".option-label") === "You use Personal Meeting ID", "label " + text(".option-label"));
    expect(q("button#copy-meeting-info"), "Copy meeting info with the personal meeting ID");
    q("button#host-options").click();
    await waitFor(() => q("menu.adhoc-options"), "the menu");
    expect(probe().act("adhoc-list-asked"), "the list was asked for");
    expect(qa("menu.adhoc-options li.option").length === 2, "two items before the list arrives");
    expect(q('li.option[option="pmi"]').hasAttribute("checked"), "the personal meeting ID checked");
    probe().act("adhoc-list");
    await waitFor(() => qa("menu.adhoc-options li.option").length === 3, "the third item");
    const third = text('li.option[option="existing_adhoc"]');
    expect(third === "Host using auto generated meeting ID: https://m.example/abc", "third item " + third);
    q('li.option[option="new_adhoc"]').click();
    await waitFor(() => !q("menu.adhoc-options"), "the menu to close");
    expect(probe().act("adhoc-option-new"), "the controller has the new option");
    await waitFor(() => text(".option-label") === "You use auto-generated meeting ID", "the new label");
    await waitFor(() => !q("button#copy-meeting-info"), "Copy meeting info to go while an ad hoc ID is used");
  });

  await check("schedule view: proposed start, refused addresses, the state's errors", async () => {
    q("button#schedule").click();
    await waitFor(() => q(".schedule.view"), "the schedule view");
    const time = q('.time-input input[name="time"]').value;
    expect(/^\d\d:(00|30)$/.test(time), "start time " + time);
    expect(q('select[name="duration"]').value === "1800", "thirty minutes first");
    expect(/^All times in  GMT [+-]?\d+\.00 time zone$/.test(text(".schedule .timezone")), text(".schedule .timezone"));
    const input = q(".tag-list input");
    type(input, "bad-address");
    press(input, "Enter");
    await waitFor(() => q('.schedule .error[for="emails"]'), "the page's own check");
    expect(text(".tag-list .tag") === "bad-address", "the tag");
    expect(q('.schedule .error[for="emails"]').textContent === "Incorrect email: bad-address ", "page check text");
    q("button#schedule-meeting").click();
    await waitFor(
      () => text('.schedule .error[for="emails"]') === "Incorrect email:  bad-address",
      "the controller's check"
    );
  });

  await check("participant suggestions: plain and virtual lists, a pick adds a tag", async () => {
    const input = q(".tag-list input");
    type(input, "User");
    await waitFor(() => q(".suggestion-menu .virtual-select"), "twelve suggestions in a virtual list");
    await waitFor(() => qa(".suggestion-menu li.suggestion").length > 0, "its rows");
    type(input, "User 1");
    await waitFor(() => q(".suggestion-menu ul.suggestions"), "four suggestions in a plain list");
    const names = qa(".suggestion-menu li.suggestion .name").map((n) => n.textContent);
    expect(names.join() === "User 1,User 10,User 11,User 12", "suggested " + names.join());
    q('.suggestion-menu li.suggestion[sid="u11"]').dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    await waitFor(() => qa(".tag-list .tag").length === 2, "the picked user's tag");
    expect(!q(".suggestion-menu"), "the menu closed");
    expect(text(".tag-list .tag:last-of-type") === "User 11", "tag " + text(".tag-list .tag:last-of-type"));
    expect(input.value === "", "the input emptied");
    type(input, "User 1");
    await waitFor(() => q(".suggestion-menu li.suggestion"), "suggestions again");
    expect(!q('.suggestion-menu li.suggestion[sid="u11"]'), "a chosen user is not suggested again");
    pressOutside();
    await backToStart();
  });

  probe().note("done");
}

run();
