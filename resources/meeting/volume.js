// The speech level of one attendee: a `volume` element whose attribute `level` (0 to 4) is the level the volume
// polling last gave; the four bars up to the level are lit.
import * as Backend from "../backend.js";

export class Volume extends Element {
  this(props) {
    this.props = props || {};
    this.attendeeId = this.props.attendeeId;
  }

  componentDidMount() {
    Backend.addVolumeObserver(this);
  }

  componentWillUnmount() {
    Backend.removeVolumeObserver(this);
  }

  render() {
    // -1 (not speaking) and anything unknown draw no bar.
    const level = Math.max(0, Math.min(4, Number(this.soundVolume) || 0));
    return (
      <volume level={String(level)}>
        {[1, 2, 3, 4].map((bar) => (
          <i class={bar <= level ? "on" : undefined} key={String(bar)} />
        ))}
      </volume>
    );
  }
}
