// Checks of the post-meeting popups' dialogs, reported to the test through ScriptOM.probe as "ok:<name>" or
// "fail:<name>: why"; the test shows each box with probe.act("box:<type>") and reads its answer with
// probe.act("answered:<answer>").
const probe = () => ScriptOM.probe;
const settle = (ms = 0) => new Promise((resolve) => setTimeout(resolve, ms));
const inDialogs = (selector) => {
  for (const w of uikit.windows()) {
    const found = w.document && w.document.querySelector(selector);
    if (found) return found;
  }
  return null;
};
const q = (selector) => document.querySelector(selector) || inDialogs(selector);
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
  throw new Error("timed out waiting for " + what);
}

// Shows the box and waits for its dialog.
async function open(type, selector) {
  // A box answered a moment ago may still be closing.
  await waitFor(() => !q(selector), "the last " + selector + " to close");
  expect(probe().act("box:" + type), "the box " + type);
  await waitFor(() => q(selector), "the dialog " + selector);
  return q(selector);
}

async function answered(answer) {
  await waitFor(() => probe().act("answered:" + answer), "the answer " + answer);
}

function click(selector) {
  const el = q(selector);
  expect(el, "no " + selector);
  el.click();
}

async function run() {
  await waitFor(() => document.querySelector("body") && globalThis.ScriptOM, "the page");

  await check("recording: link when it arrives, copy, OK", async () => {
    await open("recording_ready", "dialog#recording-ready");
    expect(text("dialog#recording-ready caption") === "Recording is Ready", "caption");
    expect(text("dialog#recording-ready .message") === "This recording file is available in your History & Recordings", "line");
    expect(text("a.recording-url") === "Please wait...", "waiting line " + text("a.recording-url"));
    expect(q("button#copy").hasAttribute("disabled"), "copy disabled before the link");
    probe().note("shot:recording");
    await waitFor(() => probe().shotTaken(), "the screenshot");
    expect(probe().act("recording-url"), "the link");
    await waitFor(() => text("a.recording-url") === "https://s.example/x", "the link line");
    expect(!q("button#copy").hasAttribute("disabled"), "copy enabled");
    click("button#copy");
    await waitFor(() => probe().act("copied"), "the copy");
    await waitFor(() => text("button#copy") === "Copied", "the Copied label");
    expect(q("dialog#recording-ready"), "copy keeps the box");
    click("dialog#recording-ready footer button#ok");
    await answered("ok");
  });

  await check("recording: error line", async () => {
    expect(probe().act("recording-error"), "the error state");
    await open("recording_ready", "dialog#recording-ready");
    expect(text("a.recording-url") === "Error obtaining recording URL", "error line");
    expect(q("button#copy").hasAttribute("disabled"), "nothing to copy");
    click("dialog#recording-ready .close-control");
    await answered("cancel");
  });

  await check("unexpected termination: report link and Try Again", async () => {
    await open("meeting_unexpected_termination", "dialog#unexpected-termination");
    expect(text("dialog#unexpected-termination caption") === "Corvana", "caption");
    expect(text("dialog#unexpected-termination .message") === "Your session was terminated unexpectedly.", "message");
    await waitFor(() => q("dialog#unexpected-termination .report a[return=report]"), "the report link");
    expect(text("dialog#unexpected-termination button#ok") === "Quit", "Quit");
    click("dialog#unexpected-termination .report a");
    await answered("report");
    await open("meeting_unexpected_termination", "dialog#unexpected-termination");
    click("dialog#unexpected-termination button#try-again");
    await answered("try-again");
  });

  await check("meeting ended: countdown in the last 10 s, closes itself at 0", async () => {
    const dialog = await open("meeting_ended_auto_close", "dialog#meeting-ended-auto-close");
    const page = typeof dialog.tick === "function" ? dialog : dialog.parentElement;
    expect(page && typeof page.tick === "function", "the dialog's page");
    // The test's hand takes over the page's one-second clock.
    page.clock().clearInterval(page.ticker);
    const label = () => text("dialog#meeting-ended-auto-close button#ok");
    expect(label() === "OK", "OK at 20 s: " + label());
    const labels = [];
    for (let i = 0; i < 10; ++i) {
      page.tick();
      await settle(30);
      labels.push(label());
    }
    expect(labels[8] === "OK", "OK at 11 s: " + labels[8]);
    expect(labels[9] === "OK (10)", "OK (10) at 10 s: " + labels[9]);
    for (let i = 0; i < 9; ++i) page.tick();
    await settle(30);
    expect(label() === "OK (1)", "OK (1) at 1 s: " + label());
    page.tick();
    await answered("true");
  });

  await check("limited upgrade: Learn more", async () => {
    await open("limited-upgrade", "dialog#limited-upgrade");
    expect(text("dialog#limited-upgrade caption") === "Thank you", "caption");
    expect(text("dialog#limited-upgrade button#close") === "No thanks", "No thanks");
    click("dialog#limited-upgrade button#learn_more");
    await answered("learn_more");
  });

  await check("ad: the picture opens its link and closes", async () => {
    await open("ads_popup", "dialog#ads-popup");
    const img = q("dialog#ads-popup img.ad");
    expect(img, "the picture");
    expect(img.getAttribute("width") === "300" && img.getAttribute("height") === "250", "its size");
    expect(q("dialog#ads-popup img.impression"), "the impression pixel");
    img.click();
    await answered("open-url");
    expect(probe().act("no-ad"), "an ad without a picture");
    await open("ads_popup", "dialog#ads-popup");
    expect(!q("dialog#ads-popup img.ad"), "no picture");
    click("dialog#ads-popup .close-control");
    await answered("cancel");
  });

  await check("contribution: Contribute", async () => {
    await open("contribution_popup", "dialog#limited-upgrade");
    expect(text("dialog#limited-upgrade .title") === "Help us provide free communications", "title");
    click("dialog#limited-upgrade button#contribute");
    await answered("contribute");
  });

  await check("low revenue: reactivation texts, the button answers true", async () => {
    await open("low_arpu_popup", "dialog#low-arpu-popup");
    expect(text("dialog#low-arpu-popup .title") === "Your Free Trial has Expired", "title " + text("dialog#low-arpu-popup .title"));
    expect(text("dialog#low-arpu-popup button#cart") === "Reactivate", "button");
    click("dialog#low-arpu-popup button#cart");
    await answered("true");
  });

  await check("survey: Positive sends, Negative does not", async () => {
    await open("survey_popup", "dialog#survey-popup");
    expect(text("dialog#survey-popup .title") === "How was your meeting?", "title");
    click("dialog#survey-popup button#negative");
    await answered("feedback");
    expect(probe().act("sent:0"), "nothing sent on Negative");
    await open("survey_popup", "dialog#survey-popup");
    click("dialog#survey-popup button#positive");
    await answered("positive");
    expect(probe().act("sent:1"), "the positive answer sent");
  });

  await check("feedback: the form's value is sent with Submit", async () => {
    await open("feedback_popup", "dialog#feedback-popup");
    expect(!q("dialog#feedback-popup button#submit").hasAttribute("disabled"), "enabled");
    q('dialog#feedback-popup input[name="issue_audio_poor_quality"]').checked = true;
    q('dialog#feedback-popup input[name="issue_video_not_see_me"]').checked = true;
    q('dialog#feedback-popup input[name="missing_features"]').value = "breakout \"rooms\"";
    click("dialog#feedback-popup button#submit");
    await answered("submit");
    expect(probe().act("form-sent"), "the form reached the popups");
    expect(probe().act("busy"), "a send under way");
    await open("feedback_popup", "dialog#feedback-popup");
    expect(q("dialog#feedback-popup button#submit").hasAttribute("disabled"), "disabled while busy");
    expect(q("dialog#feedback-popup button#later").hasAttribute("disabled"), "the whole form");
    click("dialog#feedback-popup .close-control");
    await answered("cancel");
    expect(probe().act("not-busy"), "the send over");
    await open("feedback_popup", "dialog#feedback-popup");
    click("dialog#feedback-popup button#later");
    await answered("true");
    expect(probe().act("form-sent"), "Maybe later sends nothing");
  });

  await check("thank you: Ok", async () => {
    await open("thank_you_popup", "dialog#thank-you-popup");
    expect(text("dialog#thank-you-popup .title") === "Thank you for your feedback!", "title");
    click("dialog#thank-you-popup button#thanks-ok");
    await answered("true");
  });

  probe().note("done");
}

run();
