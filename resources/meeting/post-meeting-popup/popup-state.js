// The post-meeting popups' state as the native side publishes it ("pmp-state-change").
import * as Backend from "../../backend.js";

export function popupState() {
  const popup = Backend.screen ? Backend.screen.postMeetingPopup : undefined;
  const state = popup && typeof popup.getState === "function" ? popup.getState() : undefined;
  return state || {};
}

export function popups() {
  return Backend.screen ? Backend.screen.postMeetingPopup : undefined;
}
