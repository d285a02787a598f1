// The view shown when a called contact cannot be reached; the team chat's pages fill it.
export class ContactUnavailable extends Element {
  render() {
    return <div class="input-screen screen-placeholder" id="contact-unavailable" screen="contact_unavailable" />;
  }
}
