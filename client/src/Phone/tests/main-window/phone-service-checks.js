// Checks of the phone screen over the phone controllers and our softphone service, reported to the test through
// ScriptOM.probe.
import { box, check, expect, probe, settle, shot, switchOff, waitFor } from "./page-checks.js";

switchOff("duplicate-id", "the phone view and its sidebar entry share the id the window gives them");

const q = (selector) => document.querySelector(selector);
const qq = (selector) => [...document.querySelectorAll(selector)];
const text = (el) => (typeof el === "string" ? text(q(el)) : el ? el.textContent.replace(/\s+/g, " ").trim() : "");
const headers = () => qq(".resource-headers > li").map(text).join("|");

async function run() {
  await waitFor(() => q(".phone-screen .panel-dialer"), "the dialer on the phone screen");

  await check("the service's history newest first with its counters and signs", async () => {
    await waitFor(() => qq(".history-item").length === 3, "three entries");
    expect(q('.resource-headers > li[type="history"]').hasAttribute("selected"), "History selected");
    expect(headers() === "History|Voicemail2|Recording", "headers " + headers());
    const names = qq(".history-item .primary").map(text);
    expect(names.join("|") === "Ann Lee|Bob Stone|Cy Young", "entries " + names.join("|"));
    const signs = qq(".history-item > .sign").map((s) => s.className);
    expect(signs.join("|") === "sign missed|sign outgoing|sign", "signs " + signs.join("|"));
  });
  await shot("service-lists", () => {
    box("resources", q(".phone-resources"), (r) => [r.left + 20, r.bottom - 30, 2, 2]);
    box("dialer", q(".phone-panels"), (r) => [r.right - 20, r.top + 20, 2, 2]);
    box("missed", q(".history-item .sign.missed"));
  });

  await check("the splitter drags the border between the lists and the panels, within the row", async () => {
    const splitter = q(".phone-columns > .splitter");
    const width = () => Math.round(q(".phone-resources").getBoundingClientRect().width);
    const row = Math.round(q(".phone-columns").getBoundingClientRect().width);
    expect(width() === 295, "the lists' first width " + width());
    const drag = (dx) => {
      const x = splitter.getBoundingClientRect().left;
      splitter.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, clientX: x, clientY: 300, button: 0 }));
      document.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, clientX: x + dx, clientY: 300 }));
      document.dispatchEvent(new MouseEvent("mouseup", { bubbles: true, clientX: x + dx, clientY: 300 }));
    };
    drag(205);
    await waitFor(() => width() === 500, "the lists at 500, not " + width());
    expect(Math.round(q(".phone-panels").getBoundingClientRect().left) >= 500, "the panels beside them");
    drag(row * 2);
    await waitFor(() => width() === row - 1, "the lists at most the row less the splitter, not " + width());
    drag(-row * 3);
    await waitFor(() => width() === 0, "the lists at least nothing, not " + width());
    drag(500);
    await waitFor(() => width() === 500, "the lists at 500 again, not " + width());
    // Moving the mouse after the release moves nothing.
    document.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, clientX: 50, clientY: 300 }));
    expect(width() === 500, "still 500 after the release: " + width());
  });
  await shot("dragged", () => {
    box("lists", q(".phone-columns"), (r) => [r.left + 400, r.bottom - 30, 2, 2]);
    box("panels", q(".phone-columns"), (r) => [r.right - 20, r.top + 20, 2, 2]);
  });

  await check("the voice mails: the first plays its own file, then pauses", async () => {
    probe().calls();
    q('.resource-headers > li[type="voicemail"]').click();
    await waitFor(() => qq(".voicemail-item").length === 2, "two voice mails");
    const ids = qq(".voicemail-item").map((el) => el.getAttribute("resource-id"));
    expect(ids.join("|") === "v2|v1", "newest first: " + ids.join("|"));
    const first = () => qq(".voicemail-item")[0];
    expect(text(first().querySelector(".primary")) === "Ann Lee", "the first voice mail");
    first().querySelector("button.play").click();
    await waitFor(() => first().querySelector("button.play").title === "Pause", "Pause while it plays");
    first().querySelector("button.play").click();
    await waitFor(() => first().querySelector("button.play").title === "Play", "Play once paused");
    const played = probe().calls();
    expect(/^play v2[^|]*\|pause v2[^|]*$/.test(played), "the player " + played);
  });

  await check("a voice mail deleted from its menu leaves the service and the list", async () => {
    const last = () => q('.voicemail-item[resource-id="v1"]');
    last().querySelector("button.more").click();
    await waitFor(() => last().querySelector('menu.voicemail-item-popup li[action="delete"]'), "the Delete entry");
    last().querySelector('menu.voicemail-item-popup li[action="delete"]').click();
    await waitFor(() => qq(".voicemail-item").length === 1, "one voice mail left", 400);
    expect(q(".voicemail-item").getAttribute("resource-id") === "v2", "the other one stays");
    expect(probe().act("store-without-v1"), "the list of the phone has only v2");
  });

  await check("the recording's list", async () => {
    q('.resource-headers > li[type="recording"]').click();
    await waitFor(() => qq(".voicemail-item.recording").length === 1, "the recording");
    expect(text(q(".voicemail-item.recording .primary")) === "Bob Stone", "its party");
    q('.resource-headers > li[type="history"]').click();
    await waitFor(() => qq(".history-item").length === 3, "the history again");
  });

  await check("the banner of a ringing call: its Decline drops the call at the service", async () => {
    probe().act("ringing");
    await waitFor(() => q(".incoming-call-banner .incoming-call-response"), "the banner", 400);
    expect(text(q(".incoming-call-banner .name")) === "Bob Stone: 15550142", "caller " + text(q(".incoming-call-banner .name")));
    // The log also holds the ring tone's plays: only the drops count here.
    const drops = (calls) => calls.split("|").filter((c) => c.startsWith("drop-call"));
    expect(drops(probe().calls()).length === 0, "nothing dropped before the click");
    q(".incoming-call-response button.decline").click();
    let dropped = [];
    await waitFor(() => (dropped = dropped.concat(drops(probe().calls()))).join() === "drop-call 601",
      "the service told of the decline");
    probe().act("declined");
    await waitFor(() => !q(".incoming-call-banner"), "the banner gone once the service ended the call", 400);
  });

  await check("a dialled call rings at the service, and End call drops it there", async () => {
    await waitFor(() => q(".panel-dialer button.start-call"), "the dialer");
    const only = (calls, kind) => calls.split("|").filter((c) => c.startsWith(kind));
    probe().calls();
    for (const digit of "15550142") q(`.panel-dialer button.key[value="${digit}"]`).click();
    q(".panel-dialer button.start-call").click();
    let started = [];
    await waitFor(() => (started = started.concat(only(probe().calls(), "start-call"))).join() === "start-call 15550142",
      "the service told of the call, told " + started.join());
    await waitFor(() => q(".panel-in-call > button.end-call"), "the in-call panel", 400);
    let seen = "";
    await waitFor(() => (seen = text(".panel-in-call .peer-name") + "/" + text(".panel-in-call .call-status")) === "Bob Stone/Ringing ...",
      "the callee ringing").catch((e) => {
      throw new Error(e.message + ", not " + seen);
    });
    q(".panel-in-call > button.end-call").click();
    let dropped = [];
    await waitFor(() => (dropped = dropped.concat(only(probe().calls(), "drop-call"))).length === 1, "the service told of the drop");
    // The service's end of the call brings the dialer back.
    await waitFor(() => !q(".panel-in-call") && q(".panel-dialer"), "the dialer again", 400);
  });

  const field = () => q(".panel-dialer input.number");
  const typeKey = (key) =>
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
  const clear = async () => {
    for (let i = 0; i < 20 && field().value; ++i) {
      typeKey("Backspace");
      await settle(0);
    }
    expect(field().value === "", "the number emptied: " + field().value);
  };

  await check("a call the phone or the service refuses pops up its error's texts, after the keys' tones", async () => {
    const only = (calls, kind) => calls.split("|").filter((c) => c.startsWith(kind));
    // [number, the service's refusal (none: the phone refuses it itself), title, message]
    const table = [
      ["12", "", "The number is not recognized.", "Please check the number you are calling and try again."],
      ["15550177", "pstn-forbiden", "Forbidden PSTN calls", "Please try another number"],
      ["15550178", "fraud-detected", "Security Warning:",
        "Your account has been flagged with suspicious activity. Please contact customer service to resolve this issue."],
    ];
    for (const [number, refusal, title, message] of table) {
      await waitFor(() => q(".panel-dialer button.start-call"), number + ": the dialer");
      await clear();
      for (const old of qq(".phone-error-popup")) old.querySelector("button.close").click();
      if (refusal) expect(probe().act("script-" + refusal), "the refusal armed");
      probe().calls();
      for (const digit of number) q(`.panel-dialer button.key[value="${digit}"]`).click();
      q(".panel-dialer button.start-call").click();
      await waitFor(() => q(".phone-error-popup"), number + ": the error popup", 400);
      const popup = q(".phone-error-popup");
      const shown = [text(popup.querySelector(".title")), text(popup.querySelector(".message"))];
      expect(shown.join("|") === title + "|" + message, number + ": " + shown.join("|"));
      const calls = probe().calls();
      // The keys' own tones, then the error sound.
      const tone = (d) => "play " + (d === "#" ? "pound" : d === "*" ? "star" : d) + ".wav";
      const sounds = only(calls, "play ").join("|");
      // The service's new call line plays the connection sound first.
      const ending = refusal ? ["play connection.wav", "play error.wav"] : ["play error.wav"];
      expect(sounds === [...number].map(tone).concat(ending).join("|"), number + ": sounds " + sounds);
      const started = only(calls, "start-call");
      expect(started.join() === (refusal ? "start-call " + number : ""), number + ": the service told " + started.join());
      if (refusal === "pstn-forbiden") {
        await shot("refused", () => {
          box("popup", popup, (r) => [r.left + 6, r.bottom - 6, 2, 2]);
          box("border", popup, (r) => [r.left, r.top + r.height / 2, 1, 1]);
        });
      }
      popup.querySelector("button.close").click();
      expect(!q(".phone-error-popup"), number + ": closed by its button");
    }
    await waitFor(() => !q(".panel-in-call") && q(".panel-dialer"), "the dialer after the refusals", 400);
  });

  await check("a history entry fills the number and is no longer new", async () => {
    await clear();
    const ann = () => qq(".history-item").find((el) => text(el.querySelector(".primary")) === "Ann Lee");
    expect(ann() && ann().hasAttribute("new") && ann().querySelector(".names .missed"), "Ann Lee's missed call is new");
    ann().querySelector(".names").click();
    await waitFor(() => field().value.replace(/[^0-9]/g, "") === "155501033", "Ann Lee's number, not " + field().value);
    await waitFor(() => probe().act("used-155501033"), "the entry no longer new at the phone", 400);
    await waitFor(() => !ann().hasAttribute("new") && !ann().querySelector(".names .missed"), "the entry no longer new", 400);
    expect(ann().querySelector(".sign.missed"), "still a missed call");
    const bob = qq(".history-item").find((el) => text(el.querySelector(".primary")) === "Bob Stone");
    bob.querySelector(".names").click();
    await waitFor(() => field().value.replace(/[^0-9]/g, "") === "155501032", "Bob Stone's number, not " + field().value);
  });

  await check("a call the far end ends shows the post-call dialog, whose Call Back calls again at the service", async () => {
    const only = (calls, kind) => calls.split("|").filter((c) => c.startsWith(kind));
    await clear();
    expect(probe().act("script-ring"), "the ringing armed");
    probe().calls();
    for (const digit of "15550142") q(`.panel-dialer button.key[value="${digit}"]`).click();
    q(".panel-dialer button.start-call").click();
    await waitFor(() => text(".panel-in-call .call-status") === "Ringing ...", "the call ringing", 400);
    expect(probe().act("far-end-ends"), "the far end ends the call");
    await waitFor(() => q(".post-call-popup"), "the post-call dialog", 400);
    expect(text(".post-call-popup h2") === "Call Ended", "heading " + text(".post-call-popup h2"));
    const shown = text(".post-call-popup .number").replace(/[^0-9]/g, "");
    expect(shown === "15550142", "the number " + text(".post-call-popup .number"));
    const buttons = qq(".post-call-popup button").map(text);
    expect(buttons.join("|") === "Call Back|Block", "buttons with the phone book, without chats: " + buttons.join("|"));
    let started = only(probe().calls(), "start-call");
    await shot("post-call", () => box("block", q(".post-call-popup button.block"), (r) => [r.left + 4, r.top + 4, 2, 2]));
    // Block asks first; cancelled, nothing is blocked and the dialog stays.
    q(".post-call-popup button.block").click();
    await waitFor(() => probe().act("block-cancel"), "the question before blocking");
    await settle(200);
    const afterCancel = probe().calls();
    expect(!afterCancel.includes("/api/v4/contacts"), "nothing blocked: " + afterCancel);
    expect(q(".post-call-popup"), "the dialog still open");
    expect(started.join() === "start-call 15550142", "the first call " + started.join());
    q(".post-call-popup button.call-back").click();
    await waitFor(() => (started = started.concat(only(probe().calls(), "start-call"))).length === 2,
      "the service told of the second call, told " + started.join());
    expect(started[1].replace(/[^0-9]/g, "") === "15550142", "Call Back calls the number: " + started[1]);
    await waitFor(() => !q(".post-call-popup") && q(".panel-in-call > button.end-call"), "the second call in progress", 400);
    q(".panel-in-call > button.end-call").click();
    await waitFor(() => only(probe().calls(), "drop-call").length === 1, "the service told of the drop");
    await waitFor(() => !q(".panel-in-call") && q(".panel-dialer"), "the dialer again", 400);
  });

  await check("a history entry's Block asks first and blocks its number at the service on yes", async () => {
    const button = q(".panel-dialer button.contacts");
    expect(button && !button.hasAttribute("hidden") && button.title === "Contacts", "the dialer's contacts button");
    // Inside the circle beside its picture.
    await shot("dialer-contacts", () => box("contacts", button, (r) => [r.left + 4, r.top + r.height / 2 - 1, 2, 2]));
    const cy = () => qq(".history-item").find((el) => text(el.querySelector(".primary")) === "Cy Young");
    const menu = async () => {
      cy().querySelector("button.more").click();
      await waitFor(() => cy().querySelector('menu.history-item-popup li[action="block"]'), "the entry's Block");
      cy().querySelector('menu.history-item-popup li[action="block"]').click();
    };
    probe().calls();
    await menu();
    await waitFor(() => probe().act("block-cancel"), "the question, cancelled");
    await settle(200);
    expect(!probe().calls().includes("/api/v4/contacts"), "nothing blocked on Cancel");
    await menu();
    await waitFor(() => probe().act("block-yes"), "the question, answered yes");
    // No phone contact has the number: it is blocked as it is.
    let seen = "";
    await waitFor(() => (seen += probe().calls()).includes("POST /api/v4/contacts/blocked"), "the number's block");
  });

  probe().note("done");
}

run();
