// Checks of the emoji library in a page, reported through ScriptOM.probe as "ok:<name>" or "fail:<name>: why".
import joypixels from "./libs/emoji/joypixels.js";
import { Emoji, categories } from "./libs/emoji/emojis.js";
import { check, expect, probe, settle, waitFor } from "./page-checks.js";

function mount(node, parent) {
  const el = Element.create(node, parent);
  parent.appendChild(el);
  Element.mounted(el);
  return el;
}

// Made at once, before the sheet and its index can have loaded.
let initialized = 0;
window.addEventListener("emoji-map-initialized", () => ++initialized);
const early = mount(<Emoji key=":grinning:" />, document.getElementById("early"));
const unknown = mount(<Emoji key=":no_such_emoji:" />, document.body);
const validBefore = early.valid;

function shortnameOfCell(map, index) {
  const code = Object.keys(map).find((k) => map[k].index === index);
  return Object.keys(joypixels.emojiList).find((s) => joypixels.emojiList[s].uc_base === code);
}

async function run() {
  await check("an element made before the map paints after it", async () => {
    expect(validBefore === false, "valid before the map");
    await waitFor(() => initialized > 0, "emoji-map-initialized", 400);
    await settle(50);
    expect(initialized === 1, "one map event, not " + initialized);
    expect(early.valid === true, "valid after the map");
    expect(early.classList.contains("emoji"), "class emoji");
    expect(/emojis\.webp/.test(early.style.backgroundImage), "sheet as background: " + early.style.backgroundImage);
    expect(unknown.valid === false && !unknown.style.backgroundImage, "an unknown shortname draws nothing");
  });
  await check("cells 0 and 87 are at (0, 0) and (32, 32)", async () => {
    const map = await (await fetch(new URL("libs/emoji/emojis-webp-map.json", document.baseURI).href)).json();
    for (const [index, x, y] of [
      [0, 0, 0],
      [87, 32, 32],
    ]) {
      const shortname = shortnameOfCell(map, index);
      expect(shortname, "a shortname for cell " + index);
      const el = mount(<Emoji key={shortname} />, document.body);
      expect(el.valid && el.x === x && el.y === y, `cell ${index} at ${el.x}, ${el.y}`);
    }
  });
  await check("tones are listed under their base", async () => {
    const people = categories.find((c) => c.id === "people");
    await waitFor(() => people.icons.length > 100, "the people list", 400);
    const thumbs = people.icons.find((i) => i.shortname === ":thumbsup:");
    expect(thumbs && thumbs.tones && thumbs.tones.length === 5, "thumbsup tones");
    expect(!people.icons.some((i) => i.shortname.indexOf("_tone", 1) > 0), "no tone as an icon of its own");
    expect(categories.map((c) => c.id).join() === "recent,people,nature,food,activity,travel,objects,symbols,flags", "ids");
    const el = mount(<Emoji key=":thumbsup:" tones={thumbs.tones} tooltip={true} />, document.body);
    expect(el.classList.contains("has-tones") && el.getAttribute("title") === ":thumbsup:", "tones class and title");
  });
  await check("conversions", () => {
    expect(Emoji.asString(":grinning:") === "\u{1f600}", "asString");
    expect(Emoji.toCode(":thumbsup:") === "1f44d", "toCode");
    const html = Emoji.toImages("a <b> \u{1f600}");
    expect(html.startsWith("a &#60;b&#62; <img class=\"emoji inline\""), html);
  });
  const r = early.getBoundingClientRect();
  probe().note(`box:${Math.round(r.left)},${Math.round(r.top)},${Math.round(r.width)},${Math.round(r.height)}`);
  probe().note("ready");
}

run();
