// The Continue button of the share selection's views; also used by the broadcaster view.
export class ContinueButton extends Element {
  this(props) {
    this.props = props || {};
  }
  render() {
    const p = this.props;
    const extra = p.class ? " " + p.class : "";
    return (
      <button
        class={"ellipsis continue" + extra}
        disabled={p.disabled ? "" : undefined}
        si2s_action={p.si2s_action}
        action_param={p.action_param}
      >
        {_("Continue")}
      </button>
    );
  }
}
