// The contacts view of the main window; the contacts pages fill it.
export class ContactsView extends Element {
  render() {
    return <div class="screen-placeholder" id="contacts-view" screen="contacts" />;
  }
}
