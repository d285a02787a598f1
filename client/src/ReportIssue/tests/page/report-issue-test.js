// Drives the report window as a user would and reports "ok:<name>" or "fail:<name>: <why>" to the native probe.
const probe = () => ScriptOM.probe;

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

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits for the condition, a bounded number of times.
async function until(cond, what) {
  for (let i = 0; i < 400; ++i) {
    if (cond()) return;
    await pause(25);
  }
  throw new Error("timed out: " + what);
}

function type(name, text) {
  const field = document.querySelector(`#report_issue [name=${name}]`);
  field.value = text;
  field.dispatchEvent(new InputEvent("input", { bubbles: true }));
}

const click = (selector) => document.querySelector(selector).click();
const shown = (selector) => document.querySelector(selector) !== null;

async function run() {
  await until(() => shown("#report_issue"), "the form");

  await check("empty fields are refused", async () => {
    type("description", "   ");
    type("contact", "");
    click("#report_issue button[action=send]");
    await until(() => shown(".description-error") && shown(".contact-error"), "both errors");
    expect(!ScriptOM.reportIssue.getState().busy, "nothing was sent");
    type("description", "x");
    await until(() => !shown(".description-error"), "typing removes the description's error");
    expect(shown(".contact-error"), "the contact's error stays");
  });

  await check("the form is sent and the result shown", async () => {
    document.querySelector("#report_issue [name=send_logs]").checked = false;
    type("description", "  It froze  ");
    type("contact", " me@example.com ");
    click("#report_issue button[action=send]");
    await until(() => shown("#report_issue_result"), "the result");
    const text = document.querySelector("#report_issue_result .message").textContent;
    expect(text === "The issue has been reported. Issue ID: 1", "result text: " + text);
    probe().note("result-shown");
  });

  await check("a failed report shows the error", async () => {
    await until(() => probe().ready(), "the host's go");
    await until(() => shown("#report_issue"), "the form again");
    type("description", "again");
    type("contact", "me@example.com");
    click("#report_issue button[action=send]");
    await until(() => shown("#report_issue_error"), "the error");
    const text = document.querySelector("#report_issue_error .message").textContent;
    expect(text === "Error sending report. Please try again later", "error text: " + text);
  });

  probe().note("done");
}

run();
