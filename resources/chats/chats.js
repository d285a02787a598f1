// The chats view of the main window; the team chat's pages fill it.
export class ChatsView extends Element {
  render() {
    return <div class="screen-placeholder" id="chats-view" screen="messages" />;
  }
}
