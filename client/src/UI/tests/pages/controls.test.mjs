import { test } from "node:test";
import assert from "node:assert/strict";
import { pageModule } from "./page-module.mjs";

// Nodes as the page runtime makes them, and the script object the controls read.
const NODE = Symbol("node");
const flatten = (items) =>
  items.flatMap((k) => (Array.isArray(k) && !k[NODE] ? flatten(k) : k === null || k === undefined ? [] : [k]));
globalThis.JSX = (tag, atts, ...kids) => Object.assign([tag, atts || {}, flatten(kids)], { [NODE]: true });
globalThis.Element = class {};
globalThis._ = (text) => "T:" + text;
const meeting = { duration: 3725 };
globalThis.ScriptOM = {
  appTag: "plenaro",
  url: { app_store: "https://apps.example/store", google_play: "https://play.example/app" },
  meeting,
};

const controls = await pageModule("libs/controls.js");

// A component with the kit's one-shot timers, which the test fires by hand.
function component(fields = {}) {
  const timers = new Map();
  return Object.assign(
    {
      renders: 0,
      timers,
      timer(ms, fn, name) {
        timers.set(name === undefined ? fn : name, { ms, fn });
      },
      componentUpdate(changes) {
        Object.assign(this, changes);
        ++this.renders;
      },
      fire() {
        const all = [...timers.values()];
        timers.clear();
        for (const t of all) t.fn();
      },
    },
    fields
  );
}

function text(node) {
  if (!Array.isArray(node)) return String(node);
  return node[2].map(text).join("");
}

function find(node, pred) {
  if (!Array.isArray(node)) return undefined;
  if (pred(node)) return node;
  for (const kid of node[2]) {
    const hit = find(kid, pred);
    if (hit) return hit;
  }
  return undefined;
}

test("copy states give their attribute, anything else none", () => {
  const cases = [
    ["copied", { copied: "" }],
    ["copying", { copying: "" }],
    ["copy_failed", { copy_failed: "" }],
    ["", {}],
    ["COPIED", {}],
    [undefined, {}],
    ["toString", {}],
  ];
  for (const [state, want] of cases) assert.deepEqual(controls.GetCopyAttr(state), want, String(state));
});

test("a copy marks the component for two seconds and ignores copies meanwhile", () => {
  const owner = component();
  let calls = 0;
  const c = controls.Copied(owner, () => ++calls);
  assert.deepEqual(c.attributes(), {});
  c.copy();
  c.copy();
  assert.equal(calls, 1, "second copy while marked");
  assert.deepEqual(c.attributes(), { copied: "" });
  assert.deepEqual([...owner.timers.values()].map((t) => t.ms), [2000]);
  owner.fire();
  assert.deepEqual(c.attributes(), {});
  c.copy();
  assert.equal(calls, 2, "copy after the mark has gone");
});

test("copies by field: marks on the owner or on the row given", () => {
  const owner = component();
  const got = [];
  const many = controls.CopiedMany(owner, { link: (a) => got.push(["link", a]), code: (a) => got.push(["code", a]) });

  many.copy("link");
  many.copy("link");
  assert.deepEqual(got, [["link", undefined]], "one copy while the field is marked");
  assert.deepEqual(many.attributes("link"), { copied: "" });
  assert.deepEqual(many.attributes("code"), {});
  many.copy("code");
  assert.deepEqual(got.at(-1), ["code", undefined], "another field copies at once");
  many.copy("unknown");
  owner.fire();
  assert.deepEqual(many.attributes("code"), {});

  got.length = 0;
  const rows = [
    // [argument, field, whether it copies]
    ["123", "code", true],
    ["123", "code", false], // same field and value: already shown
    ["456", "code", true], // another value of the same field
    ["456", "link", true],
  ];
  for (const [arg, field, copies] of rows) {
    const before = got.length;
    many.copyArgs(arg, field);
    assert.equal(got.length - before, copies ? 1 : 0, arg + " " + field);
  }
  assert.equal(owner.copiedValue, "456");
  assert.equal(owner.copiedField, "link");

  const row = component();
  got.length = 0;
  many.copyArgs("a", "link", row);
  many.copyArgs("b", "code", row);
  assert.deepEqual(got, [["link", "a"]], "a marked row takes no copy");
  assert.deepEqual([row.copied, row.copiedField, row.copiedValue], [true, "link", "a"]);
  row.fire();
  assert.equal(row.copied, false);
  many.copyArgs("b", "code", row);
  assert.deepEqual(got.at(-1), ["code", "b"]);
});

test("telephone-like texts keep their direction", () => {
  const cases = [
    ["+1 (555) 010-0199", true],
    ["0049 30 1234", true],
    ["ext. 12", false],
    ["Jane Doe", false],
    ["", false],
    ["+1\n555", false],
  ];
  for (const [phone, number] of cases) {
    const node = controls.MayBePhoneNumber({ phone });
    assert.equal(node[1].dir === "ltr", number, phone);
    assert.equal(text(node), phone);
  }
  assert.equal(text(controls.MayBePhoneNumber({})), "");
});

test("a thumbnail loads when it can and shows what it has", () => {
  const cases = [
    // [state, loads, what is shown]
    [{ status: "ready", image: "file:///tmp/p.jpg" }, false, "image"],
    [{ status: "ready", info: { scaled: { width: 320, height: 200 } } }, true, "placeholder"],
    [{ status: "processing" }, true, "icon"],
    [{ status: "none", info: { scaled: { width: 320, height: 200 } } }, false, "placeholder"],
    [{ status: "none" }, false, "icon"],
    [undefined, false, "icon"],
  ];
  for (const [state, loads, shown] of cases) {
    let loaded = 0;
    const node = controls.PictureThumbnail({
      thumbnail: { getState: () => state, load: () => ++loaded },
      fileName: "p.jpg",
      title: "Photo",
    });
    const what = JSON.stringify(state);
    assert.equal(node[0], "picture", what);
    assert.equal(node[1].filename, "p.jpg");
    assert.equal(loaded, loads ? 1 : 0, what + " loads");
    const img = find(node, (n) => n[0] === "img");
    if (shown === "image") assert.equal(img[1].src, "file:///tmp/p.jpg", what);
    if (shown === "placeholder") {
      assert.equal(img, undefined, what);
      assert.deepEqual(node[1].style, { width: "320px", height: "200px" }, what);
    }
    if (shown === "icon") {
      assert.ok("icon" in node[1], what);
      assert.match(img[1].src, /chats\/images\/file-image\.svg$/, what);
    }
  }
  assert.equal(controls.PictureThumbnail({})[0], "picture", "no thumbnail object at all");
});

test("the mobile app: brand's QR code and the store links", () => {
  const view = controls.ContactsSyncView();
  assert.match(text(view), /T:Add contacts to your desktop app by downloading the mobile app and syncing your contacts\./);
  assert.match(text(view), /T:Scan QR-code to download the mobile app on your phone\./);
  const qr = find(view, (n) => n[0] === "img");
  assert.match(qr[1].src, /images\/qr_code\/phone_app_qr_code_plenaro\.png$/);
  assert.equal(qr[1].width, "258");
  const stores = [];
  const walk = (n) => {
    if (!Array.isArray(n)) return;
    if (n[0] === "button") stores.push([n[1].class, n[1].name, n[1].url]);
    n[2].forEach(walk);
  };
  walk(view);
  assert.deepEqual(stores, [
    ["web-app", "apple", "https://apps.example/store"],
    ["web-app", "google", "https://play.example/app"],
  ]);
  const images = [
    ["ov", /phone_app_qr_code_ov\.png$/],
    ["plenaro", /phone_app_qr_code_plenaro\.png$/],
    ["cvn", /phone_app_qr_code\.png$/],
    ["other", /phone_app_qr_code\.png$/],
    ["__proto__", /phone_app_qr_code\.png$/],
  ];
  for (const [brand, want] of images) assert.match(controls.qrCodeImage(brand), want, brand);
});

test("the meeting's duration as hours, minutes and seconds", () => {
  const d = new controls.ConferenceDuration();
  d.this({});
  assert.equal(text(d.render()), "01:02:05");
  meeting.duration = 0;
  assert.equal(text(d.render()), "00:00:00");
  meeting.duration = undefined;
  assert.equal(text(d.render()), "");
});
