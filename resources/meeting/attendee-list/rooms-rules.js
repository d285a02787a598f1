// What the rooms panel and the room dialogs decide without drawing: the inputs' ranges, a room row's actions, which
// timer form a dialog opens, a refused call's messages and the manage-room dialog's selection. No components here,
// so node can load it.

export const MAX_ROOMS = 9;
// The set-up form bounds its own timer; the dialogs ask the rooms object how long a room may run.
export const SETUP_MAX_MINUTES = 100;
export const DEFAULT_MAX_ROOM_MINUTES = 360;

export function dialogMaxMinutes(rooms) {
  const max = rooms ? Number(rooms.maxRoomTime) : NaN;
  return Number.isFinite(max) && max >= 1 ? Math.floor(max) : DEFAULT_MAX_ROOM_MINUTES;
}

// A number input's value as a whole number, or undefined while it holds none.
export function inputNumber(text) {
  const s = String(text === undefined || text === null ? "" : text).trim();
  if (!/^-?\d+$/.test(s)) return undefined;
  return Number(s);
}

// The join action ("Join", "Leave" or none) and whether the row has a menu.
export function roomRowActions(room) {
  if (!room) return { join: null, menu: false };
  const mine = !!room.isMyRoom;
  const main = !!room.isMainRoom;
  return { join: main && mine ? null : mine ? "Leave" : "Join", menu: !main };
}

// Which form the timer dialog opens for `roomNumber`: { form: "add" | "edit", room, all }. Room 0 means every room;
// a number the rooms object cannot resolve falls back to the add form for all rooms.
export function timerForm(rooms, roomNumber) {
  const n = Number(roomNumber) || 0;
  if (!rooms) return { form: "add", room: undefined, all: true };
  if (n === 0) {
    const lowest = rooms.lowestTimeRemainRoom;
    return lowest ? { form: "edit", room: lowest, all: true } : { form: "add", room: undefined, all: true };
  }
  const room = rooms.getRoom(n);
  if (!room) return { form: "add", room: undefined, all: true };
  return { form: room.hasTimer ? "edit" : "add", room, all: false };
}

// The field messages of a refused call, or none for a valid one (or no answer at all).
export function refusedFields(result) {
  if (!result || result.valid !== false) return {};
  return result.fields && typeof result.fields === "object" ? { ...result.fields } : {};
}

// The manage-room dialog's selection, one per pages module: the mode (the room's attendees or those that can be
// added) and the flags set by attendee number. Listeners hear when the count passes between zero and non-zero.
export class RoomSelection {
  constructor() {
    this.inRoom = true;
    this.flags = new Map();
    this.count = 0;
    this.listeners = new Set();
  }
  register(fn) {
    this.listeners.add(fn);
  }
  unregister(fn) {
    this.listeners.delete(fn);
  }
  setMode(inRoom) {
    const mode = !!inRoom;
    if (mode === this.inRoom) return;
    this.inRoom = mode;
    this.clear();
  }
  clear() {
    const had = this.count > 0;
    this.flags.clear();
    this.count = 0;
    if (had) this.notify();
  }
  isSelected(number) {
    return this.flags.get(String(number)) === true;
  }
  set(number, on) {
    const key = String(number);
    const was = this.flags.get(key) === true;
    if (was === !!on) return;
    const before = this.count;
    this.flags.set(key, !!on);
    this.count += on ? 1 : -1;
    if ((before === 0) !== (this.count === 0)) this.notify();
  }
  toggle(number) {
    this.set(number, !this.isSelected(number));
  }
  // The numbers whose flag is set, as integers, in the order they were first flagged.
  selected() {
    const out = [];
    for (const [key, on] of this.flags) if (on) out.push(parseInt(key, 10));
    return out;
  }
  notify() {
    for (const fn of [...this.listeners]) fn(this.count);
  }
}
