// A message after signing in: a picture and the text, closed by its close control.
import { boxFrame, BoxPage } from "../dialogs/dialog-frame.js";

export class LoginMessagePopup extends BoxPage {
  render(props) {
    const box = props.modalBox || {};
    return boxFrame(
      { id: "login-message", styleset: "modal-box login-message-popup", caption: box.title, buttons: [] },
      <img class="ok" src="home/images/ok.svg" alt="" />,
      <div class="message">{box.message}</div>
    );
  }
}

export default LoginMessagePopup;
