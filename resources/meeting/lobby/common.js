// What every lobby page shares: leaving the lobby without audio and the head of a page.
import * as Backend from "../../backend.js";

export function lobbyObject() {
  return Backend.meeting ? Backend.meeting.lobby : undefined;
}

// Joins the meeting without audio.
export function closeLobby() {
  const lobby = lobbyObject();
  if (lobby) lobby.requestClose();
}

// The head of a page: a "Back" link when asked, the title, and a close control unless `noclose`.
export function Header({ back, title, noclose }) {
  return (
    <header class="lobby-head">
      {back ? <a class="back">Back</a> : null}
      <h2 class="title">{title || ""}</h2>
      {noclose ? null : <i class="close" />}
    </header>
  );
}
