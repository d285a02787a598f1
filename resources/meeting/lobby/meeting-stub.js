// The dark area in place of the meeting video while the lobby is open and the video is not ready.
export class MeetingStub extends Element {
  render() {
    return <div class="meeting-stub" styleset="meeting-stub" />;
  }
}
