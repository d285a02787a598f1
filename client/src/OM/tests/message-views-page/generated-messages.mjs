// Message values shaped as the chat gives them, with hostile and odd contents drawn from a seeded generator, and
// the rules a drawn view must keep: only known elements and attributes, links and pictures only of allowed schemes.

// A small fast generator (mulberry32): the same seed gives the same values on every engine.
export function generator(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n) => Math.floor(next() * n);
  const pick = (list) => list[int(list.length)];
  return { next, int, pick, chance: (p) => next() < p };
}

const TEXTS = [
  "plain words",
  "<script>window.__hostile = 1</script>",
  '<img src=x onerror="window.__hostile=1">',
  "[click](javascript:window.__hostile=1)",
  "[click](JaVaScRiPt:window.__hostile=1)",
  "[x](  javascript:alert(1))",
  "[x](data:text/html,<script>1</script>)",
  "![p](javascript:alert(1))",
  "![p](data:image/png;base64,AAAA)",
  '[x](http://a.example/" onmouseover="window.__hostile=1)',
  "![p](http://a.example/p.png\" onerror=\"window.__hostile=1)",
  "see https://example.com/a?b=<i>&c=\"d\" now",
  "mail [me](mailto:ann@example.com)",
  "*bold* _it_ ~del~ `code`",
  "```\n<b>block</b>\n```",
  "* item\n1. first",
  "\u2067مرحبا بالعالم",
  "\u2066left to right",
  "\u2067Latin after the mark",
  "שלום <b>",
  "\u202egnp.exe",
  "&lt;b&gt; &amp; &#60;script&#62;",
  "<a href=\"javascript:1\">x</a>",
  "<svg onload=alert(1)>",
  "line\r\nbreak\u0000nul",
  "",
];

const NAMES = [
  "report.pdf",
  "photo.PNG",
  "../../etc/passwd",
  "<b>bold</b>.png",
  '"><img src=x onerror=alert(1)>.jpg',
  "\u202etxt.exe",
  "\u2067ملف.docx",
  "x".repeat(2000) + ".zip",
  "no extension",
  ".hidden",
  "a:b?c*.txt",
  "",
];

const USER_NAMES = ["Ann Lee", "<i>Bob</i>", "\u2067رنا", "javascript:alert(1)", "", "x".repeat(300)];
const CODES = ["1f44d", "2764", "1f606", "1f632", "1f622", "1f621", "0", "__proto__", "constructor", "<img>", "",
               "ffffffffffffffffffff", "1F44D", "toString", "-1", "zz"];
const URLS = ["https://example.com/", "javascript:alert(1)", "data:text/html,x", "file:///etc/passwd",
              "http://x.example/\" onerror=\"1", "mailto:a@b.example", " javascript:1", "vbscript:x", ""];

function user(g, id) {
  return { id: String(id), name: g.pick(USER_NAMES), guest: g.chance(0.2), type: g.chance(0.1) ? "phone" : "" };
}

function attachment(g, i) {
  const name = g.pick(NAMES);
  const dot = name.lastIndexOf(".");
  const states = [-1, -1, 0, 0.456, 1.2, 0.999, Number.NaN, "x"];
  return {
    name,
    url: g.pick(URLS),
    size: g.pick([0, 500, 1536, 1572864, 3 * 2 ** 30, -5]),
    sid: g.pick(["sid-" + i, '"><b>', "", "../x"]),
    progress: g.pick(states),
    state: g.pick(["uploading", "downloading", undefined]),
    path: g.pick(["", "/tmp/x.png", '/tmp/"><b>.png', "relative/path.png"]),
    thumbnail: undefined,
    type: dot < 0 ? "" : name.slice(dot + 1).toLowerCase(),
    status: g.int(9),
  };
}

// One message value of any kind, as the record paging gives it.
export function generatedMessage(g, i) {
  const type = g.pick(["text", "text", "text", "call", "join", "leave", "unknown", "", "<b>"]);
  const message = {
    chatId: "0123456789abcdef0123456789abcdef",
    id: String(i).padStart(20, "0"),
    text: g.pick(TEXTS) + (g.chance(0.3) ? " " + g.pick(TEXTS) : ""),
    from: String(100 + g.int(5)),
    receiver: user(g, 200 + g.int(5)),
    sender: user(g, 100 + g.int(5)),
    mine: g.chance(0.5),
    date: g.chance(0.9) ? new Date(Date.UTC(2026, g.int(12), 1 + g.int(28), g.int(24), g.int(60))) : undefined,
    isNewDay: g.chance(0.3),
    isContinuation: g.chance(0.3),
    private: g.chance(0.2),
    isSMS: g.chance(0.1),
    type,
    timestamp: String(1000 + i).padStart(20, "0"),
    status: g.pick(["", "", "edited", "deleted", "new", "pending", "<b>"]),
  };
  if (g.chance(0.3)) {
    message.quote = { id: "", text: g.pick(TEXTS), author: { name: g.pick(USER_NAMES), id: "5" } };
  }
  if (g.chance(0.35)) {
    message.attachments = Array.from({ length: 1 + g.int(3) }, (_, k) => attachment(g, i * 10 + k));
  }
  if (g.chance(0.3)) {
    message.links_preview_data = {
      urls: Array.from({ length: g.int(3) }, () => ({
        url: g.pick(URLS),
        img: g.pick(URLS.concat(["https://img.example/p.png", "file:///tmp/p.png"])),
        title: g.pick(TEXTS),
        description: g.pick(TEXTS),
      })),
    };
  }
  if (g.chance(0.4)) {
    const reactions = {};
    for (let k = g.int(4); k > 0; --k) reactions[g.pick(CODES)] = Array.from({ length: g.int(6) }, () => String(g.int(9)));
    message.reactions = reactions;
    message.my_reaction = g.pick(CODES);
  }
  if (type === "call" || g.chance(0.1)) {
    message.call_info = {
      status: g.pick([0, 1, 2, 3, 5, 8, 9, -1, "x"]),
      from: g.chance(0.5) ? String(100 + g.int(5)) : "",
      duration: g.pick([0, 45, 125, -3, 1e12]),
      recordings: g.chance(0.5) ? [{ player_url: g.pick(URLS) }] : g.pick([[], undefined, [null]]),
    };
  }
  return message;
}

// What the views may draw.
export const ALLOWED_ELEMENTS = new Set([
  "message", "message-plus", "datemarker", "callmessage", "joinmessage", "leavemessage", "file_progress",
  "link_preview_container", "reactions", "readers", "div", "span", "hr", "button", "img", "picture", "a", "svg",
  "circle", "path",
  // The chat markup's own.
  "p", "br", "b", "i", "del", "code", "pre", "ul", "ol", "li", "mark",
]);

export const ALLOWED_ATTRIBUTES = new Set([
  "class", "type", "key", "status", "continuation", "minimized", "attachments", "selected", "attendee_chat",
  "editing", "meeting", "sms", "dir", "title", "sid", "kind", "ready_to_tap", "draggable", "sending", "failed",
  "error", "download", "width", "height", "viewbox", "viewBox", "cx", "cy", "r", "d", "fill", "src", "alt", "href",
  "url", "code", "count", "mine", "empty", "filename", "placeholder", "icon", "style", "value", "important",
]);

// The schemes a link or picture may use: the web and mail for links; the web and the app's own for pictures.
export function schemeAllowed(attribute, value, localPrefixes = []) {
  const text = String(value).replace(/[\u0000-\u0020]/g, "").toLowerCase();
  if (attribute === "href" || attribute === "url") return /^(https?:|mailto:)/.test(text);
  if (attribute === "src") return /^(https?:|this:\/\/app\/)/.test(text) || localPrefixes.some((p) => String(value).startsWith(p));
  return true;
}
