// What a person sees of the page at a screenshot: the accessibility engine's rules that fit a desktop page, and our
// own layout rules. Each finding is "<rule>: <element>: <why>"; lookAtPage reports them as "fail:look <shot>: ..."
// notes, which fail the test. A rule that does not fit a page is switched off there with switchOff(rule, reason).
import axe from "./libs/axe/axe.js";

// The engine's rules that fit a desktop page (no landmarks, headings or document language: a window is no site).
const AXE_RULES = [
  "button-name",
  "input-button-name",
  "select-name",
  "label",
  "link-name",
  "color-contrast",
  "image-alt",
  "role-img-alt",
  "svg-img-alt",
  "input-image-alt",
  "aria-command-name",
  "aria-toggle-field-name",
  "duplicate-id",
  "duplicate-id-aria",
];

const off = new Map();

// Switches a rule (one of AXE_RULES or LAYOUT_RULES) off for the rest of the page, with why it does not fit.
export function switchOff(rule, reason) {
  if (!reason) throw new Error("a rule is switched off with its reason: " + rule);
  off.set(rule, reason);
}

const CLICKABLE = "button, a[href], input:not([type=hidden]), select, textarea, [role=button], [role=menuitem], [role=tab]";
// A control: a button, link or field, or what the page makes clickable with the pointer's hand (the outermost of
// those: children inherit the hand).
function clickable(el) {
  if (el.matches(CLICKABLE)) return true;
  if (getComputedStyle(el).cursor !== "pointer") return false;
  return !el.parentElement || getComputedStyle(el.parentElement).cursor !== "pointer";
}
const POPUPS = ".uikit-popup, [role=tooltip], [role=menu], menu, .menu, .info-popup, .tooltip";

// An element as a finding names it: tag, id, classes and the start of its text or name.
export function describe(el) {
  let s = el.tagName.toLowerCase();
  if (el.id) s += "#" + el.id;
  for (const c of el.classList) s += "." + c;
  const label = (el.getAttribute("title") || el.getAttribute("aria-label") || el.textContent || "").trim();
  if (label) s += ' "' + label.replace(/\s+/g, " ").slice(0, 40) + '"';
  else if (el.tagName === "IMG") s += " " + (el.getAttribute("src") || "").replace(/^.*\//, "").slice(0, 40);
  return s;
}

function intersect(a, b) {
  const left = Math.max(a.left, b.left);
  const top = Math.max(a.top, b.top);
  const right = Math.min(a.right, b.right);
  const bottom = Math.min(a.bottom, b.bottom);
  return right > left && bottom > top ? { left, top, right, bottom } : null;
}

const rect = (r) => ({ left: r.left, top: r.top, right: r.right, bottom: r.bottom });

// Whether the element scrolls its content: what lies outside it is scrolled away, not cut off.
function scrolls(el, cs) {
  const y = /auto|scroll/.test(cs.overflowY) && el.scrollHeight > el.clientHeight + 1;
  const x = /auto|scroll/.test(cs.overflowX) && el.scrollWidth > el.clientWidth + 1;
  return x || y;
}

// The part of the element's box a person can see: inside the window and every clipping ancestor, or null. With
// scrolled, the box inside the clipping ancestors that do not scroll, and whether a scrolling one hides part of it.
function shown(el, scrolled) {
  for (let e = el; e && e.nodeType === 1; e = e.parentElement) {
    const cs = getComputedStyle(e);
    if (cs.display === "none" || cs.visibility === "hidden" || Number(cs.opacity) === 0) return null;
  }
  const box = rect(el.getBoundingClientRect());
  if (box.right - box.left < 1 || box.bottom - box.top < 1) return null;
  const win = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
  let r = intersect(box, win);
  // What cuts the element's own content: its box only when it clips.
  const own = getComputedStyle(el);
  let fixed = own.overflowX !== "visible" || own.overflowY !== "visible" ? r : win;
  let partly = false;
  for (let e = el.parentElement; r && e && e !== document.documentElement; e = e.parentElement) {
    const cs = getComputedStyle(e);
    if (cs.overflowX !== "visible" || cs.overflowY !== "visible") {
      const clip = rect(e.getBoundingClientRect());
      r = intersect(r, clip);
      if (scrolls(e, cs)) {
        if (!r || r.left > box.left || r.top > box.top || r.right < box.right || r.bottom < box.bottom) partly = true;
      } else if (fixed) fixed = intersect(fixed, clip);
    }
    if (cs.position === "fixed") break;
  }
  if (scrolled) scrolled.partly = partly;
  return scrolled ? r && fixed : r;
}

// Whether the text's line of the element lies over the control (shown at r): where they meet, nothing but the text
// and boxes around it that draw no background lie above the control.
function coveredBy(control, r, el, line) {
  const both = intersect({ left: line.left + 1, top: line.top + 2, right: line.right - 1, bottom: line.bottom - 2 }, r);
  if (!both) return false;
  const stack = document.elementsFromPoint((both.left + both.right) / 2, (both.top + both.bottom) / 2);
  for (const e of stack) {
    if (e === control || control.contains(e)) return true;
    if (e === el || el.contains(e)) continue;
    const cs = getComputedStyle(e);
    const bare = cs.backgroundImage === "none" && (cs.backgroundColor === "rgba(0, 0, 0, 0)" || cs.backgroundColor === "transparent");
    if (!(e.contains(el) && bare)) return false;
  }
  return false;
}

// The control the element belongs to (itself or the nearest one around it), if any.
function controlOf(el) {
  for (let e = el; e && e !== document.body; e = e.parentElement) if (clickable(e)) return e;
  return null;
}

// The popup (menu, tooltip) the element lies in: popups lie over the page on purpose.
const inPopup = (el) => el.closest(POPUPS);

// The element a person reaches at the point: the topmost one there.
function reachable(el, r) {
  const x = (r.left + r.right) / 2;
  const y = (r.top + r.bottom) / 2;
  const hit = document.elementFromPoint(x, y);
  return hit && (hit === el || el.contains(hit) || hit.contains(el));
}

// The pictures the element draws: its own source (unless only its style's are asked for), its background and mask
// images and those of its ::before and ::after.
function pictures(el, styleOnly) {
  const out = [];
  if (el.tagName === "IMG" && el.getAttribute("src") && !styleOnly) out.push(el.currentSrc || el.src);
  for (const pseudo of [null, "::before", "::after"]) {
    const cs = getComputedStyle(el, pseudo);
    if (pseudo && (cs.content === "none" || cs.content === "normal" || cs.display === "none")) continue;
    for (const value of [cs.backgroundImage, cs.webkitMaskImage, cs.maskImage, pseudo ? cs.content : "none"]) {
      if (!value || value === "none") continue;
      for (const m of value.matchAll(/url\(\s*(?:"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)'|([^)]*))\s*\)/g)) {
        out.push(m[1] || m[2] || m[3]);
      }
    }
  }
  return [...new Set(out.filter((u) => u && !u.startsWith("data:")))];
}

// A picture given inline (a data: address, which needs no load), a colour the page gives the element itself (a
// swatch), or a ::before or ::after drawn with a border or a colour.
function drawnInline(el) {
  if (el.style && (el.style.backgroundColor || el.style.background)) return true;
  const cs = getComputedStyle(el);
  if ([cs.backgroundImage, cs.webkitMaskImage].some((v) => v && v.includes("data:"))) return true;
  for (const pseudo of ["::before", "::after"]) {
    const p = getComputedStyle(el, pseudo);
    if (p.content === "none" || p.content === "normal" || p.display === "none") continue;
    if (p.content.includes("data:") || p.backgroundImage !== "none") return true;
    if (p.backgroundColor !== "rgba(0, 0, 0, 0)" && p.backgroundColor !== "transparent") return true;
    if (["Top", "Right", "Bottom", "Left"].some((side) => parseFloat(p["border" + side + "Width"]) > 0)) return true;
    if (p.content.replace(/["']/g, "").trim()) return true;
  }
  return false;
}

const loaded = new Map();

// Whether the picture at the address loads and draws something: a bitmap with a size, an SVG with a shape.
function drawsSomething(url) {
  if (!loaded.has(url)) {
    loaded.set(
      url,
      new Promise((resolve) => {
        const img = new Image();
        const timer = setTimeout(() => resolve("does not load in 5 s"), 5000);
        img.onload = async () => {
          clearTimeout(timer);
          if (!(img.naturalWidth > 0 && img.naturalHeight > 0)) return resolve("has no size");
          if (!/\.svg(\?|#|$)/i.test(url)) return resolve(null);
          try {
            const text = await (await fetch(url)).text();
            const shape = /<(path|rect|circle|ellipse|line|polyline|polygon|image|text|use)\b/i.test(text);
            resolve(shape ? null : "draws nothing (an SVG without a shape)");
          } catch (e) {
            resolve(null);
          }
        };
        img.onerror = () => {
          clearTimeout(timer);
          resolve("does not load");
        };
        img.src = url;
      })
    );
  }
  return loaded.get(url);
}

function visibleElements() {
  const out = [];
  for (const el of document.body.querySelectorAll("*")) {
    if (el.closest("svg") && el.tagName.toLowerCase() !== "svg") continue;
    const r = shown(el);
    if (r) out.push([el, r]);
  }
  return out;
}

// The controls' accessible names as the engine would read them, enough to tell two controls apart.
const nameOf = (el) =>
  (el.getAttribute("aria-label") || el.getAttribute("title") || el.textContent || el.value || "").trim();

// Our own rules, each over the elements shown: name -> (shown, findings) => promise.
const LAYOUT_RULES = {
  // Every picture the page asks for loads and draws something.
  async "picture-loads"(elements, found) {
    for (const [el] of elements) {
      for (const url of pictures(el)) {
        const why = await drawsSomething(url);
        if (why) found(el, url.replace(/^.*\/\/[^/]*/, "") + " " + why);
      }
    }
  },
  // Controls that do different things look different: two controls side by side with different names do not
  // draw the same icon (their style's pictures; a shown picture, an avatar, is content).
  async "same-picture"(elements, found) {
    const byParent = new Map();
    for (const [el] of elements) {
      if (!clickable(el)) continue;
      // A sheet of pictures shows one of them by its position.
      const pics = [el, ...el.querySelectorAll("*")].flatMap((e) => {
        const cs = getComputedStyle(e);
        return pictures(e, true).map((u) => u + " at " + cs.backgroundPosition + " " + cs.webkitMaskPosition);
      });
      if (pics.length === 0) continue;
      const group = el.parentElement;
      if (!byParent.has(group)) byParent.set(group, []);
      byParent.get(group).push([el, pics.join(" ")]);
    }
    for (const controls of byParent.values()) {
      for (let i = 0; i < controls.length; ++i) {
        for (let j = 0; j < i; ++j) {
          const [a, pa] = controls[i];
          const [b, pb] = controls[j];
          if (pa === pb && nameOf(a) !== nameOf(b)) {
            found(a, "draws " + pa.replace(/^.*\//, "").replace(/ at .*$/, "") + " as " + describe(b) + " does");
          }
        }
      }
    }
  },
  // A picture a control draws is not hidden under something else of the page (a badge over an icon): at its middle,
  // nothing but its own parts lies above it.
  async "picture-covered"(elements, found) {
    for (const [el, r] of elements) {
      if (pictures(el, true).length === 0 || r.right - r.left < 8 || r.bottom - r.top < 8) continue;
      if (!controlOf(el) || el.matches(CLICKABLE)) continue;
      const stack = document.elementsFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      const at = stack.indexOf(el);
      if (at <= 0) continue;
      const over = stack.slice(0, at).find((e) => !el.contains(e) && !e.contains(el) && inPopup(e) === inPopup(el));
      if (over) found(el, "its picture lies under " + describe(over));
    }
  },
  // A control without text shows a picture: otherwise it is a blank box.
  async "control-shows"(elements, found) {
    for (const [el] of elements) {
      if (!el.matches("button, [role=button]") || el.textContent.trim()) continue;
      const drawn = [el, ...el.querySelectorAll("*")].some(
        (e) => pictures(e).length > 0 || /^(IMG|SVG|CANVAS|VIDEO)$/i.test(e.tagName) || drawnInline(e)
      );
      if (!drawn) found(el, "shows neither text nor a picture");
    }
  },
  // No two controls a person could click lie over each other.
  async overlap(elements, found) {
    const controls = elements.filter(([el, r]) => clickable(el) && reachable(el, r));
    for (let i = 0; i < controls.length; ++i) {
      for (let j = 0; j < i; ++j) {
        const [a, ra] = controls[i];
        const [b, rb] = controls[j];
        if (a.contains(b) || b.contains(a) || inPopup(a) !== inPopup(b)) continue;
        // More than a pixel of the one over the other: borders that meet do not count.
        const both = intersect(
          { left: ra.left + 0.5, top: ra.top + 0.5, right: ra.right - 0.5, bottom: ra.bottom - 0.5 },
          { left: rb.left + 0.5, top: rb.top + 0.5, right: rb.right - 0.5, bottom: rb.bottom - 0.5 }
        );
        if (both) found(a, "lies over " + describe(b) + " (" + [both.left, both.top, both.right, both.bottom].map(Math.round) + ")");
      }
    }
  },
  // No control lies under another one where a person would click it (a toolbar's button over a panel's Send):
  // the overlap above sees only controls a click reaches.
  async "control-covered"(elements, found) {
    for (const [el, r] of elements) {
      if (!clickable(el) || r.right - r.left < 4 || r.bottom - r.top < 4 || reachable(el, r)) continue;
      if (inPopup(el)) continue;
      const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      const over = hit && controlOf(hit);
      if (over && over !== el && !over.contains(el) && !el.contains(over) && !inPopup(over)) {
        found(el, "lies under " + describe(over));
      }
    }
  },
  // No text is cut off by its box, the window or a clipping ancestor, unless the page ellipsizes it on purpose;
  // no text runs into another text.
  async "text-clipped"(elements, found) {
    const texts = [];
    const buttons = elements.filter(([c]) => c.matches(CLICKABLE));
    for (const [el] of elements) {
      const cs = getComputedStyle(el);
      const own = [...el.childNodes].filter((n) => n.nodeType === 3 && n.textContent.trim());
      if (own.length === 0) continue;
      // An ellipsis excuses a line cut at its end, not one cut at its top or foot.
      const ellipsized = cs.textOverflow === "ellipsis";
      const scrolled = {};
      const inner = shown(el, scrolled);
      if (!inner || scrolled.partly) continue;
      const range = document.createRange();
      for (const node of own) {
        range.selectNodeContents(node);
        for (const line of range.getClientRects()) {
          if (line.width < 1 || line.height < 1) continue;
          if (ellipsized) {
            const control = controlOf(el);
            const c = control ? control.getBoundingClientRect() : inner;
            if (line.top < Math.max(inner.top, c.top) - 1 || line.bottom > Math.min(inner.bottom, c.bottom) + 1) {
              found(el, "its text is cut off at its top or foot (" + [line.left, line.top, line.right, line.bottom].map(Math.round) + ")");
              break;
            }
            continue;
          }
          const inside =
            line.left >= inner.left - 1 &&
            line.right <= inner.right + 1 &&
            line.top >= inner.top - 1 &&
            line.bottom <= inner.bottom + 1;
          if (!inside) {
            found(el, "its text is cut off (" + [line.left, line.top, line.right, line.bottom].map(Math.round) + ")");
            break;
          }
          // A control's text stays on the control: spilled over, it runs into its neighbours.
          const control = controlOf(el);
          const c = control && control.getBoundingClientRect();
          if (c && (line.left < c.left - 1 || line.right > c.right + 1 || line.top < c.top - 1 || line.bottom > c.bottom + 1)) {
            found(el, "its text spills out of " + describe(control));
            break;
          }
          texts.push([el, line]);
          // What lies over the text's middle: the text itself, or something covering it.
          const hit = document.elementFromPoint((line.left + line.right) / 2, (line.top + line.bottom) / 2);
          if (hit && hit !== el && !el.contains(hit) && !hit.contains(el) && inPopup(hit) === inPopup(el)) {
            found(el, "its text lies under " + describe(hit));
            break;
          }
          const over = buttons.find(([c, r]) => c !== control && !c.contains(el) && !el.contains(c) && coveredBy(c, r, el, line));
          if (over) {
            found(el, "its text lies over " + describe(over[0]));
            break;
          }
        }
      }
    }
    for (let i = 0; i < texts.length; ++i) {
      for (let j = 0; j < i; ++j) {
        const [a, la] = texts[i];
        const [b, lb] = texts[j];
        if (a === b || inPopup(a) !== inPopup(b)) continue;
        const both = intersect(
          { left: la.left + 1, top: la.top + 2, right: la.right - 1, bottom: la.bottom - 2 },
          { left: lb.left + 1, top: lb.top + 2, right: lb.right - 1, bottom: lb.bottom - 2 }
        );
        if (both) found(a, "its text runs into that of " + describe(b));
      }
    }
  },
  // A closed list shows its chosen entry whole: the entry's end cut at the arrow reads as another name. The width a
  // list of that entry alone takes, in the same style, is the width the entry needs there.
  async "choice-clipped"(elements, found) {
    for (const [el] of elements) {
      if (!el.matches("select") || el.multiple || el.size > 1 || el.selectedIndex < 0) continue;
      const chosen = el.options[el.selectedIndex].textContent.trim();
      if (!chosen) continue;
      const sized = el.cloneNode(false);
      sized.removeAttribute("id");
      const cs = getComputedStyle(el);
      for (const k of ["font-family", "font-size", "font-weight", "font-style", "letter-spacing", "padding-left", "padding-right", "border-left-width", "border-right-width", "border-style", "box-sizing", "appearance", "-webkit-appearance"])
        sized.style.setProperty(k, cs.getPropertyValue(k));
      Object.assign(sized.style, { width: "auto", minWidth: "0", maxWidth: "none", position: "fixed", left: "0", top: "0", visibility: "hidden" });
      sized.appendChild(new Option(chosen));
      document.body.appendChild(sized);
      const needed = sized.getBoundingClientRect().width;
      sized.remove();
      const has = el.getBoundingClientRect().width;
      if (has + 1 < needed) found(el, 'its choice "' + chosen + '" is cut off (' + Math.round(has) + " wide, needs " + Math.round(needed) + ")");
    }
  },
  // Nothing scrolls sideways: a page laid out for the window's width that needs a sideways scroll is cut at its side.
  async sideways(elements, found) {
    for (const [el] of [[document.scrollingElement || document.documentElement], ...elements]) {
      const cs = getComputedStyle(el);
      const scrolling = el === document.scrollingElement || /auto|scroll/.test(cs.overflowX);
      if (scrolling && el.scrollWidth > el.clientWidth + 1) {
        found(el, "scrolls sideways (" + el.scrollWidth + " wide in " + el.clientWidth + ")");
      }
    }
  },
  // Nothing that does not scroll is scrolled: a box whose overflow is hidden shifted by a focus or a scroll into view
  // hides its top (or side) and shows what lies past its end.
  async shifted(elements, found) {
    for (const [el] of [[document.documentElement], [document.body], ...elements]) {
      const cs = getComputedStyle(el);
      const hidden = (cs.overflowX === "hidden" || cs.overflowX === "clip") && (cs.overflowY === "hidden" || cs.overflowY === "clip");
      if (hidden && (el.scrollTop > 0 || el.scrollLeft > 0)) {
        found(el, "is shifted by " + el.scrollLeft + "," + el.scrollTop + " though it does not scroll");
      }
    }
  },
  // Every menu, popup and tooltip lies inside the window.
  async "popup-inside"(elements, found) {
    for (const [el] of elements) {
      if (!el.matches(POPUPS)) continue;
      const r = el.getBoundingClientRect();
      if (r.left < -1 || r.top < -1 || r.right > window.innerWidth + 1 || r.bottom > window.innerHeight + 1) {
        found(el, "reaches out of the window (" + [r.left, r.top, r.right, r.bottom].map(Math.round) + ")");
      }
    }
  },
};

// Everything the rules find on the page as it is now.
export async function lookFindings() {
  const findings = [];
  const rules = AXE_RULES.filter((r) => !off.has(r));
  if (rules.length) {
    // The palette's own pairs (white on its orange, 2.5:1; on its blue and red, 3.4 to 4.3:1) set the floor; below
    // it is text a person cannot read (white on white is 1:1).
    axe.configure({
      checks: [{ id: "color-contrast", options: { contrastRatio: { normal: { expected: 2.5 }, large: { expected: 2.5 } } } }],
    });
    const result = await axe.run(document, {
      runOnly: { type: "rule", values: rules },
      resultTypes: ["violations"],
      elementRef: true,
    });
    for (const v of result.violations) {
      for (const node of v.nodes) {
        const el = node.element || document.querySelector(node.target.join(" "));
        // The engine's help line, with the figures of a contrast finding.
        const data = node.any && node.any[0] && node.any[0].data;
        const figures = data && data.contrastRatio ? " (" + data.fgColor + " on " + data.bgColor + ", " + data.contrastRatio + ":1)" : "";
        const why = v.help + figures;
        findings.push(v.id + ": " + (el ? describe(el) : node.target.join(" ")) + ": " + why);
      }
    }
  }
  const elements = visibleElements();
  for (const [name, rule] of Object.entries(LAYOUT_RULES)) {
    if (off.has(name)) continue;
    const seen = new Set();
    await rule(elements, (el, why) => {
      const line = name + ": " + describe(el) + ": " + why;
      if (!seen.has(line)) findings.push(line);
      seen.add(line);
    });
  }
  return findings;
}

// Reports what the rules find at the screenshot, each as a failing note.
export async function lookAtPage(shot) {
  const findings = await lookFindings();
  for (const f of findings) ScriptOM.probe.note("fail:look " + shot + ": " + f);
  return findings;
}
