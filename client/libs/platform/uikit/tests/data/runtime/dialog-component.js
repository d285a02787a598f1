// A dialog component for the dialog library's checks: it reports its parameters and closes by the path it is told.
export default class Asker extends Element {
  render(props) {
    return (
      <section
        class="dialog"
        caption={props.caption || "Asker"}
        width="320"
        height="180"
        minwidth="600"
        resizable={props.resizable}
        minimizable={props.minimizable}
        maximizable={props.maximizable}>
        <header>
          <caption>{props.caption || "Asker"}</caption>
          <div class="close-control" />
        </header>
        <form>
          <span id="pick" return="picked">pick</span>
        </form>
        <footer>
          <button id="save">Save</button>
        </footer>
      </section>
    );
  }
  componentDidMount() {
    this.props.seen.push(this.props.value);
  }
}
