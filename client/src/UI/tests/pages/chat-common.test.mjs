import { test } from "node:test";
import assert from "node:assert/strict";
import { pageModule } from "./page-module.mjs";

// The page runtime and the root script object as far as the shared chat module reaches: a table of files, the
// attachments fetchData knows, a save dialog and dialog windows the test answers, the screen's modal state.
globalThis.Element = class {};
globalThis._ = (text) => "T:" + text;
globalThis.Env = { PLATFORM: "Linux" };
globalThis.document = {
  baseURI: "file:///pages/chats/chats.htm",
  documentElement: { classList: { add() {}, remove() {} } },
  addEventListener() {},
};
URL.toPath = (url) => decodeURIComponent(new URL(url).pathname);
URL.fromPath = (path) => "file://" + path.split("/").map(encodeURIComponent).join("/");

const files = new Map([
  ["/data/small.pdf", { isFile: true, size: 1000 }],
  ["/data/limit.bin", { isFile: true, size: 314572800 }],
  ["/data/below.bin", { isFile: true, size: 314572799 }],
  ["/data/folder", { isFile: false, isDirectory: true, size: 4096 }],
]);
globalThis.UIKitNative = {
  fileStat: (p) => {
    if (!p.startsWith("/data/")) throw new TypeError("not an app folder: " + p);
    return files.get(p);
  },
};

const attachments = new Map();
const modal = { frontendModalShown: false, boxes: [] };
globalThis.ScriptOM = {
  contacts: { users: { byID: (id) => ({ 42: { name: "Ann Lee" } })[id] } },
  fetchData: (request) => (request.type_id === "attachment" ? attachments.get(request.object_id) : undefined),
  screen: {
    getState: () => ({ frontendModalShown: modal.frontendModalShown }),
    setFrontendModalState: (on) => (modal.frontendModalShown = on),
    showModalBox: (title, text) => modal.boxes.push([title, text]),
  },
};

const dialogs = []; // the dialog windows opened: their parameters
const fileRequests = []; // [options, answer(url or null)]
class KitWindow {
  constructor(options) {
    dialogs.push(options.parameters);
    this.isAlive = true;
  }
  close() {
    this.isAlive = false;
  }
  activate() {}
  selectFile(options) {
    return new Promise((resolve) => fileRequests.push([options, resolve]));
  }
}
KitWindow.DIALOG_WINDOW = 2;
KitWindow.this = new KitWindow({});
dialogs.length = 0;
globalThis.Window = KitWindow;

const common = await pageModule("chats/chat/common.js");

function recordingChat() {
  const calls = [];
  const record = (name) => (...args) => calls.push([name, ...args]);
  return { calls, saveAttachment: record("save"), launchAttachment: record("launch"), cancelAttachment: record("cancel") };
}

const turn = () => new Promise((resolve) => setTimeout(resolve, 0));

test("call durations, sizes and call texts", () => {
  const durations = [
    [125, "2m 5s"],
    [120, "2m"],
    [45, "45s"],
    [0, ""],
    [3600, "60m"],
    [undefined, ""],
  ];
  for (const [seconds, text] of durations) assert.equal(common.formatDuration(seconds), text, String(seconds));
  const sizes = [
    [3 * 2 ** 30, "3.00 GB"],
    [1.5 * 2 ** 30 + 5, "1.50 GB"],
    [1572864, "1.50 MB"],
    [2 ** 20 - 1, "1023 KB"],
    [1536, "1 KB"],
    [1024, "1 KB"],
    [1023, "1023 Byte"],
    [500, "500 Byte"],
    [0, ""],
  ];
  for (const [size, text] of sizes) assert.equal(common.formatSize(size), text, String(size));
});

test("a message's one-line summary by record type", () => {
  const ann = { id: "42", name: "Ann Lee" };
  const bob = { id: "7", name: "Bob" };
  const cases = [
    [{ type: "join", sender: ann, receiver: ann }, "Ann Lee T:joined the chat", ""],
    [{ type: "join", sender: ann, receiver: bob }, "Ann Lee T:added Bob", ""],
    [{ type: "leave", sender: bob, receiver: bob }, "Bob T:has left the chat", ""],
    [{ type: "leave", sender: ann, receiver: bob }, "Ann Lee T:has removed Bob", ""],
    [{ type: "text", text: "hello <b>", sender: ann }, "hello <b>", ""],
    [{ type: "text", text: "", status: "deleted", sender: ann }, "T:This message was deleted by the user", ""],
    [
      { type: "text", text: "see", status: "deleted", attachments: [{ name: "a.pdf" }, { name: "b c.png" }] },
      "a.pdf b c.png",
      "",
    ],
    [{ type: "call", call_info: { status: 5, duration: 0 } }, "T:Missed call", ""],
    [{ type: "call", call_info: { status: 3, duration: 125, from: "42" } }, "T:Meeting ended T:from Ann Lee", "2m 5s"],
    [{ type: "call", call_info: { status: 0, duration: 45 } }, "", "45s"],
    [{ type: "call", call_info: { status: 99, duration: 120 } }, "", "2m"],
    [{ type: "unknown", text: "x" }, "", ""],
  ];
  for (const [message, first, second] of cases)
    assert.deepEqual(common.formatMessageContent(message), { first, second }, JSON.stringify(message));
});

test("the messaging policy", () => {
  const keys = ["ParticipantPublicMessageToAll", "ParticipantPrivateMessageToAll", "ParticipantPrivateMessageToHost"];
  // [allowed flags, restricted, forbidden]
  const cases = [
    [[true, true, true], false, false],
    [[false, true, true], true, false],
    [[true, false, true], true, false],
    [[true, true, false], true, false],
    [[false, false, true], true, false],
    [[false, false, false], true, true],
  ];
  for (const [flags, restricted, forbidden] of cases) {
    const policy = Object.fromEntries(keys.map((k, i) => [k, flags[i]]));
    assert.equal(common.isMessagesRestrictedF(policy), restricted, JSON.stringify(flags));
    assert.equal(common.isMessagesForbiddenF(policy), forbidden, JSON.stringify(flags));
  }
});

test("the offered reactions and the constants the views compare with", () => {
  assert.deepEqual(
    common.DEFAULT_REACTIONS.map((r) => [r.code, r.name]),
    [
      ["1f44d", ":thumbsup:"],
      ["2764", ":heart:"],
      ["1f606", ":laughing:"],
      ["1f632", ":astonished:"],
      ["1f622", ":cry:"],
      ["1f621", ":rage:"],
    ]
  );
  assert.deepEqual(
    [common.AttachmentStatusReadyForDownload, common.AttachmentStatusDownloading, common.AttachmentStatusUnsafe],
    [1, 4, 5]
  );
  assert.deepEqual([common.OnlineStatusConnecting, common.OnlineStatusDoNotDisturb], [-2, 5]);
  assert.ok(common.IMAGES.includes("webp") && !common.IMAGES.includes("pdf"));
});

test("attachment size limit: strictly below 300 MB", () => {
  const cases = [
    ["file:///data/small.pdf", true],
    ["file:///data/below.bin", true],
    ["file:///data/limit.bin", false],
    ["file:///data/folder", false],
    ["file:///data/missing.txt", false],
    ["file:///elsewhere/x.txt", false],
    [{ size: 314572799 }, true],
    [{ size: 314572800 }, false],
    [{}, false],
  ];
  for (const [given, ok] of cases) assert.equal(common.verifyAttachmentSize(given), ok, JSON.stringify(given));
  common.showFileLargePopup();
  assert.deepEqual(modal.boxes.pop(), ["T:File transfer failed", "T:File is larger than 300 MB"]);
});

test("a peer's file name becomes one safe name of a folder", () => {
  const cases = [
    ["report.pdf", "report.pdf"],
    ["../x", "x"],
    ["..", "file"],
    [".", "file"],
    ["/etc/passwd", "passwd"],
    ["a/b/../", "b"],
    ["..\\..\\win.ini", "win.ini"],
    [".bashrc", "bashrc"],
    ["...hidden.txt", "hidden.txt"],
    ["", "file"],
    [undefined, "file"],
    ["name (1).ext", "name (1).ext"],
  ];
  for (const [given, safe] of cases) assert.equal(common.safeFileName(given), safe, String(given));
});

test("saving into a folder and through the save dialog", async () => {
  attachments.set("s1", { status: common.AttachmentStatusReady, name: "notes.txt", sid: "s1" });
  const chat = recordingChat();
  // Into a folder the chat is given the folder: it picks a free name there.
  assert.equal(await common.saveAttachment("s1", "../../notes.txt", chat, "/home/u/Downloads/"), true);
  assert.deepEqual(chat.calls.pop(), ["save", "s1", "/home/u/Downloads/"]);

  // [chosen path, saved path]: the attachment's extension is added only when the chosen name has none.
  const choices = [
    ["/tmp/keep", "/tmp/keep.txt"],
    ["/tmp/keep.md", "/tmp/keep.md"],
    ["/tmp/dir.d/keep", "/tmp/dir.d/keep.txt"],
    ["/tmp/keep.", "/tmp/keep..txt"],
    ["/tmp/my file", "/tmp/my file.txt"],
  ];
  for (const [chosen, saved] of choices) {
    const done = common.saveAttachment("s1", "notes.txt", chat);
    const [options, answer] = fileRequests.shift();
    assert.deepEqual(options, { mode: "save", caption: "T:Save file:", path: "/notes.txt" });
    answer(URL.fromPath(chosen));
    assert.equal(await done, true);
    assert.deepEqual(chat.calls.pop(), ["save", "s1", saved], chosen);
  }
  const cancelled = common.saveAttachment("s1", "notes.txt", chat);
  fileRequests.shift()[1](null);
  assert.equal(await cancelled, false);
  assert.equal(chat.calls.length, 0);
});

test("unsafe files are kept or opened only after an ok", async () => {
  attachments.set("safe", { status: common.AttachmentStatusReady, name: "a.pdf" });
  attachments.set("bad", { status: common.AttachmentStatusUnsafe, name: "run*me*.sh" });
  const chat = recordingChat();

  assert.equal(common.launchAttachment("safe", chat), true);
  common.askAndSaveFile("safe", "a.pdf", chat, "/dl");
  await turn();
  assert.deepEqual(chat.calls.splice(0), [
    ["launch", "safe"],
    ["save", "safe", "/dl/"],
  ]);
  assert.equal(dialogs.length, 0);

  // [answer, what the chat is asked] for opening and for saving.
  for (const [answer, expected] of [
    [null, []],
    ["cancel", []],
    ["ok", [["launch", "bad"]]],
  ]) {
    assert.equal(common.launchAttachment("bad", chat), true);
    assert.equal(dialogs.length, 1);
    const shown = dialogs.shift();
    assert.match(shown.path, /\/dialogs\/unsafe-file\.js$/);
    assert.deepEqual(shown.params, { fileName: "run*me*.sh" });
    assert.equal(chat.calls.length, 0, "nothing before the answer");
    shown.close(answer);
    assert.deepEqual(chat.calls.splice(0), expected, String(answer));
    assert.equal(modal.frontendModalShown, false, "the front-end modal state is given back");
  }

  common.askAndSaveFile("bad", "run.sh", chat, "/dl");
  const shown = dialogs.shift();
  // While a front-end dialog is open no second one is shown and nothing is saved.
  common.askAndSaveFile("bad", "run.sh", chat, "/dl");
  assert.equal(dialogs.length, 0);
  shown.close("ok");
  assert.equal(chat.calls.length, 0, "saved on the next turn");
  await turn();
  assert.deepEqual(chat.calls.splice(0), [["save", "bad", "/dl/"]]);

  // An id nobody knows: no dialog, no call.
  assert.equal(common.launchAttachment("nobody", chat), true);
  common.askAndSaveFile("nobody", "x", chat, "/dl");
  common.cancelDownload("nobody", chat);
  await turn();
  assert.deepEqual([chat.calls.length, dialogs.length], [0, 0]);
});

test("a download is cancelled only while it runs", () => {
  const chat = recordingChat();
  for (const [status, cancelled] of [
    [common.AttachmentStatusDownloading, true],
    [common.AttachmentStatusReady, false],
    [common.AttachmentStatusReadyForDownload, false],
  ]) {
    attachments.set("d", { status, name: "big.iso" });
    common.cancelDownload("d", chat);
    assert.deepEqual(chat.calls.splice(0), cancelled ? [["cancel", "d"]] : [], String(status));
  }
});
