import { test } from "node:test";
import assert from "node:assert/strict";
import { pageModule } from "./page-module.mjs";

const rules = await pageModule("meeting/invite-rules.js");
const access = await pageModule("meeting/meeting-access.js");

const info = {
  allGroups: [
    { country_name: "United States", flag: "us", numbers: [{ id: 1, type: "toll", display_name: "+1 202 555 0100" }] },
    {
      country_name: "United Kingdom",
      flag: "gb",
      numbers: [
        { id: 2, type: "toll", display_name: "+44 20 7946 0000" },
        { id: 3, type: "toll_free", display_name: "+44 800 000 0000" },
      ],
    },
    { country_name: "Germany", flag: "de", numbers: [{ id: 4, type: "one_number", display_name: "+49 30 0000 0800" }] },
  ],
};
const countries = (groups) => groups.map((g) => g.country_name);

test("the numbers search keeps the countries whose names hold the text", () => {
  const groups = rules.numberGroups(info);
  assert.deepEqual(countries(rules.filterNumbers(groups, "uni")), ["United States", "United Kingdom"]);
  assert.deepEqual(countries(rules.filterNumbers(groups, "  GER ")), ["Germany"]);
  assert.equal(rules.filterNumbers(groups, "   "), groups);
  assert.equal(rules.filterNumbers(groups, ""), groups);
});

test("a search that names no country keeps only the numbers whose text holds it, from a fresh read", () => {
  let reads = 0;
  const fresh = () => {
    reads += 1;
    return info;
  };
  // The groups on screen may be a filtered copy already: the fresh read is what is searched.
  const shown = rules.numberGroups({ allGroups: info.allGroups.slice(0, 1) });
  const got = rules.filterNumbers(shown, "800", fresh);
  assert.equal(reads, 1);
  assert.deepEqual(
    got.map((g) => [g.country_name, g.numbers.map((n) => n.id)]),
    [
      ["United Kingdom", [3]],
      ["Germany", [4]],
    ],
  );
  assert.deepEqual(rules.filterNumbers(shown, "uni", fresh).length, 1);
  assert.equal(reads, 1, "a country match reads nothing again");
  assert.deepEqual(rules.filterNumbers(rules.numberGroups(info), "zzz", fresh), []);
});

test("the number tags and the phone field's characters", () => {
  assert.deepEqual(["toll_free", "one_number", "toll", "premium", undefined].map(rules.numberTag), [
    "Toll free",
    "One Number",
    "",
    "",
    "",
  ]);
  assert.equal(rules.phoneCharsOnly("(202) 555-01.00 x12#ab"), "(202) 555-01.00 12");
});

test("a submit hands +1 and the trimmed field, blanks inside kept; an empty field does nothing", () => {
  const cases = [
    ["", null],
    ["    ", null],
    [undefined, null],
    ["2025550100", "+12025550100"],
    ["  202 555 0100 ", "+1202 555 0100"],
    ["(202) 555-0100", "+1(202) 555-0100"],
  ];
  for (const [field, number] of cases) assert.equal(rules.dialoutSubmit(field), number, JSON.stringify(field));
});

test("the access block's rows by what the meeting has", () => {
  const rows = (a, opts) => access.accessRows(a, opts).map(([key, , value]) => key + "=" + value);
  const full = { dial_in_number: "+1 202 555 0100", access_code: "123456", online_meeting_id: "host1", security_code: "42" };
  assert.deepEqual(rows(full), ["dial-in=+1 202 555 0100", "access-code=123456", "meeting-id=host1", "security-code=42"]);
  assert.deepEqual(rows({ ...full, access_code: "", security_code: "" }), ["dial-in=+1 202 555 0100", "meeting-id=host1"]);
  assert.deepEqual(rows(full, { accessCodeOnly: true }), ["access-code=123456"]);
  assert.deepEqual(rows({}, { accessCodeOnly: true }), []);
});
