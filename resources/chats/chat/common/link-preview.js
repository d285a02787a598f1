// The previews of the links in a message: title, description and picture; a click on the picture opens the link.
import * as Backend from "../../../backend.js";

// A preview picture from the web, or the local copy the client keeps of it.
export function previewImageSource(img) {
  const text = typeof img === "string" ? img.trim() : "";
  if (/^https?:\/\//i.test(text)) return text;
  if (/^file:\/\//i.test(text)) {
    try {
      return Backend.pictureURL(URL.toPath(text));
    } catch {
      return undefined;
    }
  }
  return undefined;
}

function textOf(value) {
  return typeof value === "string" ? value : "";
}

export function LinkPreview(props) {
  const { url, img, title, description } = props.preview;
  const source = previewImageSource(img);
  return (
    <div class="link_preview" url={Backend.isLaunchable(url) ? textOf(url).trim() : undefined}>
      {textOf(title) ? <div class="link_preview_title">{textOf(title)}</div> : null}
      {textOf(description) ? <div class="link_preview_description">{textOf(description)}</div> : null}
      {source ? <img class="link_preview_image" src={source} alt="" /> : null}
    </div>
  );
}

export class LinkPreviewContainer extends Element {
  this(props) {
    this.props = props;
  }
  render() {
    const data = this.props.data;
    const urls = data && Array.isArray(data.urls) ? data.urls.filter((u) => u && typeof u === "object") : [];
    return (
      <link_preview_container>
        {urls.map((preview, i) => (
          <LinkPreview key={i} preview={preview} />
        ))}
      </link_preview_container>
    );
  }
  ["on click at img.link_preview_image"](evt, img) {
    const block = img.closest(".link_preview");
    if (block) Backend.launch(block.getAttribute("url"));
    return true;
  }
}
