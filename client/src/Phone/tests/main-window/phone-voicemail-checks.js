// Checks of the voice mails over the phone controllers, our softphone service, our file server and a sound server,
// reported to the test through ScriptOM.probe.
import { box, check, expect, probe, settle, shot, switchOff, waitFor } from "./page-checks.js";

switchOff("duplicate-id", "the phone view and its sidebar entry share the id the window gives them");

const q = (selector) => document.querySelector(selector);
const qq = (selector) => [...document.querySelectorAll(selector)];
const text = (el) => (typeof el === "string" ? text(q(el)) : el ? el.textContent.replace(/\s+/g, " ").trim() : "");

async function run() {
  await waitFor(() => q(".phone-screen .panel-dialer"), "the dialer on the phone screen");
  const first = () => qq(".voicemail-item")[0];

  await check("the voice mails newest first, nothing fetched before playing", async () => {
    q('.resource-headers > li[type="voicemail"]').click();
    await waitFor(() => qq(".voicemail-item").length === 2, "two voice mails");
    expect(q('.resource-headers > li[type="voicemail"]').hasAttribute("selected"), "Voicemail selected");
    const ids = qq(".voicemail-item").map((el) => el.getAttribute("resource-id"));
    expect(ids.join("|") === "v2|v1", "newest first: " + ids.join("|"));
    expect(text(first().querySelector(".primary")) === "Ann Lee", "the first voice mail");
    expect(first().querySelector("button.call-back").title === "Call back", "its call-back button");
    expect(text(first().querySelector(".total-time")) === "01:05", "its length " + text(first().querySelector(".total-time")));
    expect(first().querySelector("button.play").title === "Play", "Play before playing");
    const fetched = probe().calls();
    expect(fetched === "", "fetched before playing: " + fetched);
  });

  await check("the newest downloads from the service's address and sounds on the sink, then pauses", async () => {
    first().querySelector("button.play").click();
    await waitFor(() => first().querySelector("button.play").title === "Pause", "Pause while it plays", 400);
    expect(probe().act("sounding"), "the voice mail's tone on the sound server's sink");
    const fetched = probe().calls();
    expect(fetched === "GET /box/v2.wav", "fetched " + fetched);
    expect(probe().act("file-kept"), "the whole file kept under its own name, the other voice mail not fetched");
  });
  await shot("playing", () => {
    // Inside the circle beside its picture.
    box("play", first().querySelector("button.play"), (r) => [r.left + 2, r.top + r.height / 2 - 1, 2, 2]);
    box("resources", q(".phone-resources"), (r) => [r.left + 20, r.bottom - 30, 2, 2]);
  });
  await check("the newest downloads from the service's address and sounds on the sink, then pauses", async () => {
    first().querySelector("button.play").click();
    await waitFor(() => first().querySelector("button.play").title === "Play", "Play once paused", 400);
    await settle(300);
    expect(probe().act("quiet"), "the sink quiet once paused");
  });

  await check("its transcript comes from the service's address", async () => {
    first().querySelector(".transcript-header").click();
    await waitFor(
      () => text(first().querySelector(".transcript-text")) === "Hello, please call me back.",
      "the transcript's text",
      400,
    );
    const fetched = probe().calls();
    expect(fetched === "GET /t/v2.txt", "fetched " + fetched);
    const other = qq(".voicemail-item")[1];
    expect(other.querySelector(".transcript").hasAttribute("disabled"), "the other voice mail has no transcript");
  });
  await shot("transcript", () => {
    box("header", first().querySelector(".transcript-header"), (r) => [r.left + 3, r.top + r.height / 2, 2, 2]);
  });

  await check("the recording has neither call-back nor transcript, and the history comes back", async () => {
    q('.resource-headers > li[type="recording"]').click();
    await waitFor(() => qq(".voicemail-item.recording").length === 1, "the recording");
    expect(text(q(".voicemail-item.recording .primary")) === "Bob Stone", "its party");
    expect(!q(".voicemail-item button.call-back") && !q(".voicemail-item .transcript"), "no call-back nor transcript");
    q('.resource-headers > li[type="history"]').click();
    await waitFor(() => !q(".voicemail-item") && q('.resource-headers > li[type="history"]').hasAttribute("selected"),
      "the history again");
    const fetched = probe().calls();
    expect(fetched === "", "nothing more fetched: " + fetched);
  });

  probe().note("done");
}

run();
