// Checks of the phone screen in the main window, reported to the test through ScriptOM.probe; "shot:<name>" hands
// the window to the test's screenshot with the boxes it looks at, reported as "box:<name>=x,y,w,h".
import { check, expect, lookAtPage, probe, settle, switchOff, waitFor } from "./page-checks.js";

switchOff("duplicate-id", "the phone view and its sidebar entry share the id the window gives them");

const q = (selector) => document.querySelector(selector);
const qq = (selector) => [...document.querySelectorAll(selector)];
const text = (el) => (typeof el === "string" ? text(q(el)) : el ? el.textContent.replace(/\s+/g, " ").trim() : "");

function box(name, el, inset) {
  const r = el.getBoundingClientRect();
  const b = inset ? inset(r) : [r.left + r.width / 2 - 1, r.top + r.height / 2 - 1, 2, 2];
  probe().note("box:" + name + "=" + b.map(Math.round).join());
}

async function shot(name, measure) {
  await waitFor(() => Math.abs(window.innerWidth - Window.this.box("xywh")[2]) <= 1, "the page at the window's size");
  await settle(100);
  measure();
  await lookAtPage(name);
  probe().note("shot:" + name);
  await waitFor(() => probe().shotTaken(name), "the screenshot " + name, 8000);
}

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

const field = () => q(".panel-dialer input.number");
const padKey = (digit) => q('.panel-dialer .phone-dialpad button.key[value="' + digit + '"]');
function typeKey(key) {
  document.body.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
}
function mouse(type, el) {
  el.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button: 0 }));
}

async function run() {
  await waitFor(() => q(".phone-screen .panel-dialer"), "the dialer on the phone screen");

  await check("the lists beside the dialer: headers with counters, entries with their signs", async () => {
    expect(text(".phone-resources > .title") === "Phone.", "title " + text(".phone-resources > .title"));
    const headers = qq(".resource-headers > li").map(text);
    expect(headers.join("|") === "History2|Voicemail|Recording", "headers " + headers.join("|"));
    expect(q('.resource-headers > li[type="history"]').hasAttribute("selected"), "History selected");
    await waitFor(() => qq(".history-item").length === 3, "three entries");
    const names = qq(".history-item .primary").map(text);
    expect(names.join("|") === "Ann Lee|Bob Stone|Cy Young", "entries " + names.join("|"));
    const signs = qq(".history-item > .sign").map((s) => s.className);
    expect(signs.join("|") === "sign missed|sign outgoing|sign", "signs " + signs.join("|"));
    // The answered calls show how long they talked; the missed one shows none.
    const durations = qq(".history-item").map((e) => text(e.querySelector(".duration")));
    expect(durations.join("|") === "|01:05|01:05", "durations " + durations.join("|"));
    expect(text(".delete-all") === "Clear calls history", "the clear link");
    const keys = qq(".panel-dialer button.key").map((k) => k.getAttribute("value") + text(k.querySelector(".letters")));
    expect(keys.join(" ") === "1 2ABC 3DEF 4GHI 5JKL 6MNO 7PQRS 8TUV 9WXYZ * 0+ #", "keys " + keys.join(" "));
    expect(field().placeholder === "Enter number", "placeholder " + field().placeholder);
    expect(q(".panel-dialer button.start-call").title === "Start call", "the call button");
    expect(q(".panel-dialer button.contacts").hasAttribute("hidden"), "no contacts button without contacts");
    expect(text(".panel-dialer .virtual-number") === "Virtual number:+1 555-0199", text(".panel-dialer .virtual-number"));
  });
  await shot("dialer", () => {
    box("resources", q(".phone-resources"), (r) => [r.left + 20, r.bottom - 30, 2, 2]);
    box("dialer", q(".phone-panels"), (r) => [r.right - 20, r.top + 20, 2, 2]);
    box("start-call", q(".panel-dialer button.start-call"));
    box("key", padKey("5"), (r) => [r.left + 10, r.top + r.height / 2, 2, 2]);
    box("missed", q(".history-item .sign.missed"));
  });

  await check("an empty number takes the last call's, then calls it", async () => {
    probe().calls();
    q(".panel-dialer button.start-call").click();
    await waitFor(() => field().value === "+1 555-0100", "the last number, not " + field().value);
    expect(probe().calls() === "", "no call yet");
    q(".panel-dialer button.start-call").click();
    const calls = probe().calls();
    expect(calls === "startCall +1 555-0100", "calls " + calls);
  });

  await check("pad keys and typed keys go in at the caret with their tones; 0 held gives +", async () => {
    for (let i = 0; i < 20 && field().value; ++i) {
      typeKey("Backspace");
      await settle(0);
    }
    expect(field().value === "", "emptied by Backspace: " + field().value);
    mouse("mousedown", padKey("0"));
    await settle(700);
    mouse("mouseup", padKey("0"));
    padKey("0").click();
    await settle(0);
    expect(field().value === "+", "0 held on an empty number: " + field().value);
    padKey("4").click();
    typeKey("2");
    typeKey("#");
    await settle(0);
    expect(field().value === "+42#", "the number " + field().value);
    typeKey("Backspace");
    await settle(0);
    expect(field().value === "+42", "after Backspace " + field().value);
    // A press released outside the key is forgotten, however long the mouse was down: the next click is a digit.
    for (let i = 0; i < 5 && field().value; ++i) {
      typeKey("Backspace");
      await settle(0);
    }
    expect(field().value === "", "emptied again: " + field().value);
    mouse("mousedown", padKey("0"));
    mouse("mouseup", document.body);
    await settle(700);
    expect(field().value === "", "no + after a release outside: " + field().value);
    padKey("0").click();
    await settle(0);
    expect(field().value === "0", "a plain 0 after a release outside: " + field().value);
    const calls = probe().calls();
    expect(calls === "key 4|key 2|key #|key 0", "tones " + calls);
    typeKey("Enter");
    const placed = probe().calls();
    expect(placed === "startCall 0", "Enter calls: " + placed);
  });

  await check("a failed call marks the number", async () => {
    probe().act("call-error");
    await waitFor(() => field().hasAttribute("error"), "the error style");
    padKey("1").click();
    await waitFor(() => !field().hasAttribute("error"), "the error style gone after a change");
    probe().calls();
  });

  await check("a failed call or message pops up its error's texts", async () => {
    // The phone is at level 3: the plan refusal is a plain failure there.
    const table = [
      ["phone-outgoing-call-error", "pstn-forbiden", "Forbidden PSTN calls", "Please try another number"],
      ["phone-outgoing-call-error", "no-such-error", "Call failed.", "Please check the number you are calling and try again."],
      ["phone-outgoing-call-error", "subscription-upgrade-required", "Call failed.", "Please check the number you are calling and try again."],
      ["phone-outgoing-call-error", "voip_restricted", "", "We are sorry, virtual phone calling is not available in your country"],
      ["chat-add-fail", { reason: "no-such" }, "Invalid number.", "Please check the number you are trying to message and try again."],
      ["chat-add-fail", { reason: "invalid_number" }, "Invalid number.", "Please check the number you are trying to message and try again."],
    ];
    for (const old of qq(".phone-error-popup")) old.querySelector("button.close").click();
    for (const [event, data, title, message] of table) {
      window.dispatchEvent(new Event(event, { data }));
      const popup = q(".phone-error-popup");
      expect(popup, event + " " + JSON.stringify(data) + ": a popup");
      const shown = [text(popup.querySelector(".title")), text(popup.querySelector(".message"))];
      expect(shown.join("|") === title + "|" + message, JSON.stringify(data) + ": " + shown.join("|"));
      popup.querySelector("button.close").click();
      expect(!q(".phone-error-popup"), "closed by its button");
    }
  });

  await check("the call rings, then runs with its controls", async () => {
    probe().act("in-call");
    await waitFor(() => q(".panel-in-call"), "the in-call panel");
    expect(text(".panel-in-call .peer-name") === "Ann Lee", "peer " + text(".panel-in-call .peer-name"));
    expect(text(".panel-in-call .call-status") === "Ringing ...", "status " + text(".panel-in-call .call-status"));
    const labels = qq(".call-controls button").map(text);
    expect(labels.join("|") === "Mute|Keypad|Audio|Record|Hold|Meet", "buttons " + labels.join("|"));
    expect(q("button.meet").hasAttribute("disabled"), "Meet waits for the call to start");
    expect(q("button.record").hasAttribute("disabled") && q("button.record").title === "Start Recording", "Record");
    probe().act("call-started");
    await waitFor(() => text(".panel-in-call .call-status") === "01:05", "the duration");
    await waitFor(() => !q("button.meet").hasAttribute("disabled"), "Meet once the call runs");
    expect(text(".panel-in-call .virtual-number") === "My number:+1 555-0199", "own number");
  });
  await shot("in-call", () => {
    box("end-call", q(".panel-in-call > button.end-call"));
    box("panel", q(".phone-panels"), (r) => [r.right - 20, r.top + 20, 2, 2]);
  });

  await check("mute, hold and record follow the meeting that carries the call and reach its session", async () => {
    probe().act("carried");
    await waitFor(() => !q("button.record").hasAttribute("disabled"), "Record enabled for the signed-in account");
    expect(q("button.record").title === "Start Recording", "Record " + q("button.record").title);
    probe().calls();
    q("button.mute").click();
    q("button.hold").click();
    q("button.record").click();
    await waitFor(
      () => ["mute", "hold", "record"].every((b) => q("button." + b).hasAttribute("disabled")),
      "each waits for the session",
    );
    const calls = probe().calls();
    expect(calls === "session mute|session hold", "calls " + calls);
    expect(text("button.mute") === "Mute" && text("button.hold") === "Hold", "unchanged until the session confirms");
    probe().act("confirmed");
    await waitFor(
      () =>
        text("button.mute") === "Unmute" &&
        text("button.hold") === "Unhold" &&
        q("button.record").title === "Stop Recording" &&
        !q("button.mute").hasAttribute("disabled"),
      "the confirmed states",
    );
  });

  await check("the held side sees that the far end holds the call, until it takes the call back", async () => {
    expect(q(".held-notice").hasAttribute("hidden"), "no notice while nobody holds");
    probe().act("other-holds");
    await waitFor(() => !q(".held-notice").hasAttribute("hidden"), "the notice");
    expect(text(".held-notice") === "On hold: the other side put the call on hold", "notice " + text(".held-notice"));
    expect(text("button.hold") === "Unhold", "this side's own hold stays its own");
    probe().act("other-unholds");
    await waitFor(() => q(".held-notice").hasAttribute("hidden"), "the notice gone");
  });

  await check("with the service away the call's controls grey out and Hang up still ends the call", async () => {
    probe().act("service-away");
    await waitFor(() => q(".call-controls").hasAttribute("disabled"), "the controls greyed out");
    expect(!q(".phone-panels").hasAttribute("disabled"), "the panel itself stays usable");
    probe().calls();
    q(".panel-in-call > button.end-call").click();
    const calls = probe().calls();
    expect(calls === "drop", "Hang up reaches the phone: " + calls);
    probe().act("service-back");
    await waitFor(() => !q(".call-controls").hasAttribute("disabled"), "the controls back");
  });

  await check("the keypad sends tones and End call drops the call", async () => {
    probe().calls();
    q("button.keypad").click();
    await waitFor(() => q(".panel-in-call.keypad .phone-dialpad button.end-call"), "the in-call pad");
    expect(q(".panel-in-call.keypad button.end-call").title === "End call", "End call title");
    expect(!q(".panel-in-call.keypad button.start-call"), "no start button in a call");
    q('.panel-in-call.keypad button.key[value="1"]').click();
    q('.panel-in-call.keypad button.key[value="#"]').click();
    await settle(0);
    expect(text(".panel-in-call .digits") === "1#", "digit line " + text(".panel-in-call .digits"));
    expect(probe().act("dtmf"), "tones sent to the call");
    q(".back-call-status button.back").click();
    await waitFor(() => q(".panel-in-call > button.end-call"), "the controls again");
    q(".panel-in-call > button.end-call").click();
    const calls = probe().calls();
    expect(calls === "key 1|key #|drop", "calls " + calls);
  });

  await check("the post-call dialog shows the last call and closes after 7 s", async () => {
    const clock = manualClock();
    uikit.setClockForTesting(clock);
    try {
      probe().act("post-call");
      await waitFor(() => q(".post-call-popup"), "the post-call dialog");
      expect(text(".post-call-popup h2") === "Call Ended", "heading");
      expect(text(".post-call-popup .number") === "+1 555-0100", "number " + text(".post-call-popup .number"));
      expect(text(".post-call-popup .duration") === "02:10", "duration");
      expect(text(".post-call-popup .location") === "Springfield, US", "location");
      expect(text(".post-call-popup .reason") === "The other side's connection was lost", "why it ended");
      const buttons = qq(".post-call-popup button").map(text);
      expect(buttons.join("|") === "Call Back", "buttons without chats and contacts: " + buttons.join("|"));
      probe().calls();
      q(".post-call-popup button.call-back").click();
      const back = probe().calls();
      expect(back === "startCall +15550100", "Call Back calls the last number: " + back);
      clock.advance(6999);
      expect(probe().calls() === "", "still open at 6999 ms");
      clock.advance(1);
      const calls = probe().calls();
      expect(calls === "popup off", "closed at 7000 ms: " + calls);
    } finally {
      uikit.setClockForTesting(null);
    }
    probe().act("post-call-closed");
    await waitFor(() => q(".panel-dialer"), "the dialer again");
  });

  await check("the banner shows the caller and the accept menu for type 6", async () => {
    probe().act("ringing");
    await waitFor(() => q(".incoming-call-banner .incoming-call-response"), "the banner");
    expect(text(".incoming-call-banner .name") === "Bob Stone: +1 555-0142", "caller " + text(".incoming-call-banner .name"));
    expect(text(".incoming-call-banner .status") === "Incoming call...", "status");
    q(".incoming-call-response button.accept").click();
    await waitFor(() => q("menu.accept-call-popup"), "the accept menu");
    const entries = qq("menu.accept-call-popup li").map(text);
    expect(entries.join("|") === "Accept Call and Leave Meeting|Merge Call and Meeting", "menu " + entries.join("|"));
    expect(probe().calls() === "", "the menu, not an answer");
  });
  await shot("banner", () => {
    box("banner", q(".incoming-call-banner"), (r) => [r.left + 60, r.top + 4, 2, 2]);
    box("accept", q(".incoming-call-response button.accept"), (r) => [r.left + 3, r.top + r.height / 2, 2, 2]);
    box("decline", q(".incoming-call-response button.decline"), (r) => [r.left + 3, r.top + r.height / 2, 2, 2]);
  });
  await check("the banner shows the caller and the accept menu for type 6", async () => {
    q('menu.accept-call-popup li[value="4"]').click();
    const calls = probe().calls();
    expect(calls === "accept 4", "merge " + calls);
    q(".incoming-call-response button.decline").click();
    expect(probe().calls() === "decline", "decline");
    probe().act("ringing-over");
    await waitFor(() => !q(".incoming-call-banner"), "the banner gone");
  });

  await check("a silenced call is answered from the notice", async () => {
    probe().act("silent-ringing");
    await waitFor(() => q(".panel-dialer .incoming-call-silent"), "the notice");
    const lines = qq(".incoming-call-silent p").map(text);
    expect(lines.join("|") === "Incoming call is blocked in Preferences|Answer anyway? Yes, No", lines.join("|"));
    q(".incoming-call-silent span.accept").click();
    const calls = probe().calls();
    expect(calls === "accept 1", "accept " + calls);
  });

  await check("the verification screen offers the e-mail, then counts down", async () => {
    probe().act("unverified");
    await waitFor(() => q(".verification-screen.start"), "the verification screen");
    expect(!q(".phone-columns"), "no lists before verification");
    expect(text(".verification-screen h1") === "Get Started with our best-in-class Virtual Phone for free!", "heading");
    const points = qq(".verification-screen .points li").map(text);
    expect(points.length === 3 && points[2] === "Verify your email address to getFree Virtual Phone now", points.join("|"));
    expect(!q(".verification-screen button.send"), "signed out: no send button");
    expect(text(".verification-screen .sign-up") === "Create AccountLog in", text(".verification-screen .sign-up"));
  });
  await shot("verification", () => {
    box("send", q(".verification-screen button.create-account"), (r) => [r.left + 4, r.top + r.height / 2, 2, 2]);
    box("page", q(".verification-screen"), (r) => [r.left + 10, r.top + 10, 2, 2]);
  });
  await check("the verification screen offers the e-mail, then counts down", async () => {
    probe().act("verification-sent");
    await waitFor(() => q(".verification-screen.sent"), "the sent screen");
    expect(text(".verification-screen h1") === "Please check your email", "heading");
    const resend = q("button.resend");
    expect(text(resend) === "Resend Verification Email in 30s" && resend.hasAttribute("disabled"), text(resend));
    await waitFor(() => text("button.resend") === "Resend Verification Email in 29s", "the countdown", 80);
  });

  probe().note("done");
}

run();
