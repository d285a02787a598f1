// Checks of the phone screen's call in progress over the phone and meeting controllers, our softphone service and our
// conference bridge, reported to the test through ScriptOM.probe.
import { box, check, expect, probe, settle, shot, switchOff, waitFor } from "./page-checks.js";

switchOff("duplicate-id", "the phone view and its sidebar entry share the id the window gives them");

const q = (selector) => document.querySelector(selector);
const qq = (selector) => [...document.querySelectorAll(selector)];
const text = (el) => (typeof el === "string" ? text(q(el)) : el ? el.textContent.replace(/\s+/g, " ").trim() : "");
const status = () => text(".panel-in-call .call-status");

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

// What reached the outside since the check began, gathered over the reads until it holds what is awaited; a
// wanted text ending in a blank stands for any that begins with it (the service's call ids are its own).
function reached() {
  let all = [];
  const matches = (want) => (c) => c === want || (want.endsWith(" ") && c.startsWith(want));
  return {
    until: (want, what) =>
      waitFor(() => (all = all.concat(probe().calls().split("|").filter((c) => c))).some(matches(want)),
        what + " (" + want + "), reached " + all.join(",")),
    all: () => all,
  };
}

async function run() {
  await waitFor(() => q(".phone-screen .panel-dialer"), "the dialer on the phone screen", 400);

  await check("the call rings at the other phone, then runs once both ends are in its meeting", async () => {
    probe().calls();
    const seen = reached();
    for (const digit of "15551000002") q(`.panel-dialer button.key[value="${digit}"]`).click();
    q(".panel-dialer button.start-call").click();
    await seen.until("start-call 15551000002", "the service told of the call");
    await waitFor(() => q(".panel-in-call > button.end-call"), "the in-call panel", 400);
    await waitFor(() => text(".panel-in-call .peer-name") === "Bob Stone" && status() === "Ringing ...",
      "the callee ringing, not " + text(".panel-in-call .peer-name") + "/" + status(), 400);
    const labels = qq(".call-controls button").map(text);
    expect(labels.join("|") === "Mute|Keypad|Audio|Record|Hold|Meet", "buttons " + labels.join("|"));
    expect(q("button.meet").hasAttribute("disabled"), "Meet waits for the call to start");
    await waitFor(() => probe().act("answer"), "the other phone ringing", 400);
    await seen.until("accept-call ", "the answer at the service");
    // Still ringing for us until the far end talks in the meeting.
    expect(status() === "Ringing ...", "before the far end joins: " + status());
    await waitFor(() => probe().act("far-end-joins"), "our meeting in the conference", 800);
    await waitFor(() => status() === "00:00", "the running time from the start, not " + status(), 400);
    probe().act("a-minute-on");
    await waitFor(() => status() === "01:05", "the running time a minute on, not " + status(), 200);
    await waitFor(() => !q("button.meet").hasAttribute("disabled"), "Meet once the call runs");
    expect(text(".panel-in-call .virtual-number") === "My number:+1 (555) 100-0003", text(".panel-in-call .virtual-number"));
  });
  await shot("call-running", () => {
    box("end-call", q(".panel-in-call > button.end-call"));
    box("panel", q(".phone-panels"), (r) => [r.right - 20, r.top + 20, 2, 2]);
  });

  await check("mute, hold and record reach the bridge through the call's meeting and show what it confirms", async () => {
    // Each button, its line at the bridge, and what it shows while on; a second click turns it off again.
    const table = [
      ["mute", "MUTE-SELF", () => text("button.mute") === "Unmute"],
      ["hold", "HOLD-SELF", () => text("button.hold") === "Unhold"],
      ["record", "SPC-RECORDING", () => q("button.record").title === "Stop Recording"],
    ];
    await waitFor(() => !q("button.record").hasAttribute("disabled"), "Record for the signed-in account", 400);
    probe().calls();
    for (const [button, line, on] of table) {
      for (const wanted of [true, false]) {
        const seen = reached();
        expect(on() !== wanted, button + " before the click");
        q("button." + button).click();
        await seen.until("bridge " + line, button + " at the bridge");
        await waitFor(() => on() === wanted && !q("button." + button).hasAttribute("disabled"),
          button + (wanted ? " on" : " off") + " as the bridge confirms", 400);
      }
    }
  });

  await check("a call that rings meanwhile offers to end or merge the running call, and Decline drops it at the service", async () => {
    probe().calls();
    const seen = reached();
    probe().act("third-calls");
    await waitFor(() => q(".incoming-call-banner .incoming-call-response"), "the banner", 400);
    expect(text(".incoming-call-banner .name") === "Cy Young: 15551000004", "caller " + text(".incoming-call-banner .name"));
    q(".incoming-call-response button.accept").click();
    await waitFor(() => q("menu.accept-call-popup"), "the accept menu");
    const entries = qq("menu.accept-call-popup li").map(text);
    // The call's meeting is no conference: the choices speak of calls.
    expect(entries.join("|") === "End and Accept|Merge calls into a meeting", "menu " + entries.join("|"));
    await seen.until("start-call 15551000003", "the call at the service");
    expect(!seen.all().some((c) => c.startsWith("accept-call ")), "the menu, not an answer: " + seen.all().join(","));
  });
  await shot("banner", () => {
    box("banner", q(".incoming-call-banner"), (r) => [r.left + 60, r.top + 4, 2, 2]);
    box("accept", q(".incoming-call-response button.accept"), (r) => [r.left + 3, r.top + r.height / 2, 2, 2]);
    box("decline", q(".incoming-call-response button.decline"), (r) => [r.left + 3, r.top + r.height / 2, 2, 2]);
  });
  await check("a call that rings meanwhile offers to end or merge the running call, and Decline drops it at the service", async () => {
    const seen = reached();
    q(".incoming-call-response button.decline").click();
    await seen.until("drop-call ", "the decline at the service");
    await waitFor(() => !q(".incoming-call-banner"), "the banner gone", 400);
    await waitFor(() => q(".panel-in-call > button.end-call") && /^\d\d:\d\d$/.test(status()), "the call still running");
  });

  const clock = manualClock();
  await check("the in-call keypad keeps the digits, and End call drops the call at the service", async () => {
    probe().calls();
    q("button.keypad").click();
    await waitFor(() => q(".panel-in-call.keypad .phone-dialpad button.end-call"), "the in-call pad");
    expect(!q(".panel-in-call.keypad button.start-call"), "no start button in a call");
    await waitFor(() => probe().act("voice"), "the call's voice at the bridge", 400);
    q('.panel-in-call.keypad button.key[value="1"]').click();
    q('.panel-in-call.keypad button.key[value="#"]').click();
    await settle(0);
    expect(text(".panel-in-call .digits") === "1#", "digit line " + text(".panel-in-call .digits"));
    q(".back-call-status button.back").click();
    await waitFor(() => q(".panel-in-call > button.end-call"), "the controls again");
    // The dialog's countdown runs on the test's clock from here on.
    uikit.setClockForTesting(clock);
    const seen = reached();
    q(".panel-in-call > button.end-call").click();
    await seen.until("drop-call ", "the drop at the service");
  });

  await check("the post-call dialog shows the call and closes after 7 s", async () => {
    try {
      await waitFor(() => q(".post-call-popup"), "the post-call dialog", 400);
      expect(text(".post-call-popup h2") === "Call Ended", "heading");
      const shown = [".number", ".duration", ".location"].map((c) => text(q(".post-call-popup " + c)));
      // The number as the call showed it, the time both ends talked, and the service's name for it (none here).
      expect(shown.join("|") === "+1 (555) 100-0002|01:05|", "the call " + shown.join("|"));
      const buttons = qq(".post-call-popup button").map(text);
      expect(buttons.join("|") === "Call Back", "buttons without chats and contacts: " + buttons.join("|"));
    } catch (e) {
      uikit.setClockForTesting(null);
      throw e;
    }
  });
  await shot("post-call", () => {
    box("call-back", q(".post-call-popup button.call-back"), (r) => [r.left + 4, r.top + r.height / 2, 2, 2]);
    box("dialog", q(".post-call-popup"), (r) => [r.left + 10, r.bottom - 10, 2, 2]);
  });
  await check("the post-call dialog shows the call and closes after 7 s", async () => {
    try {
      probe().calls();
      clock.advance(6999);
      await settle(50);
      expect(!probe().calls().includes("popup off") && q(".post-call-popup"), "still open at 6999 ms");
      const seen = reached();
      clock.advance(1);
      await seen.until("popup off", "closed at 7000 ms");
    } finally {
      uikit.setClockForTesting(null);
    }
    await waitFor(() => !q(".post-call-popup") && q(".panel-dialer"), "the dialer again", 400);
    await waitFor(() => probe().act("meeting-over"), "the call's meeting left the conference", 800);
  });

  await check("a silenced call is answered from the notice, and its meeting joins the bridge", async () => {
    probe().act("ringing-off");
    const seen = reached();
    probe().act("third-calls");
    await waitFor(() => q(".panel-dialer .incoming-call-silent"), "the notice", 400);
    const lines = qq(".incoming-call-silent p").map(text);
    expect(lines.join("|") === "Incoming call is blocked in Preferences|Answer anyway? Yes, No", lines.join("|"));
    q(".incoming-call-silent span.accept").click();
    await seen.until("accept-call ", "the answer at the service");
    await waitFor(() => q(".panel-in-call > button.end-call"), "the in-call panel", 400);
    await waitFor(() => probe().act("meeting-joined"), "the call's meeting in the conference", 800);
    expect(probe().act("caller-hangs-up"), "the caller hangs up");
    await seen.until("drop-call ", "the caller's drop at the service");
    await waitFor(() => !q(".panel-in-call"), "the call over", 400);
    await waitFor(() => probe().act("meeting-over"), "the call's meeting left the conference", 800);
  });

  probe().note("done");
}

run();
