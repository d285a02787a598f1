// The drawing toolbar: tools, pen colours, undo, clearing, whether others may draw and saving the picture. Every choice goes to the
// whiteboard object; the bar shows what its state says.
import { TOOLS, drawingPermission, toolbarView } from "./rules.js";

const TOOL_LABELS = { none: "Mouse", pen: "Pen", eraser: "Eraser", arrow: "Arrow" };
const TOOL_ICONS = { none: "mouse", pen: "annotation", eraser: "eraser", arrow: "arrow-right" };

export class WhiteboardToolbar extends Element {
  this(props) {
    this.props = props;
  }
  render() {
    const { state, canSave } = this.props;
    const view = toolbarView(state);
    if (!view.shown) return <div class="wb-toolbar hidden" />;
    return (
      <div class="wb-toolbar">
        {TOOLS.map((tool) => (
          <button class={"wb-tool" + (view.tool === tool ? " chosen" : "")} wb_tool={tool} title={_(TOOL_LABELS[tool])}>
            <span class="wb-icon" icon_id={TOOL_ICONS[tool]} />
          </button>
        ))}
        <span class="wb-colors">
          {view.colors.map((c) => (
            <button class={"wb-color" + (c.chosen ? " chosen" : "")} wb_color={c.color} title={c.color} style={"background:" + c.color} />
          ))}
        </span>
        <button class="wb-undo" wb_command="undo" title={_("Undo")}>
          <span class="wb-icon" icon_id="undo" />
        </button>
        <button class="wb-clear" wb_command="clear" title={_("Clear my drawings")}>
          {_("Clear")}
        </button>
        {view.clearAll ? (
          <button class="wb-clear-all" wb_command="clear-all" title={_("Clear all drawings")}>
            {_("Clear all")}
          </button>
        ) : (
          []
        )}
        {view.permission ? (
          <button
            class={"wb-allow" + (view.permission.allowed ? " chosen" : "")}
            wb_command="allow"
            title={view.permission.allowed ? _("Stop others drawing") : _("Let others draw")}
          >
            <span class="wb-icon" icon_id="attendees" />
          </button>
        ) : (
          []
        )}
        {canSave ? (
          <button class="wb-save" wb_command="save" title={_("Save")}>
            <span class="wb-icon" icon_id="save" />
          </button>
        ) : (
          []
        )}
      </div>
    );
  }
}

// The toolbar's clicks as whiteboard calls.
export function onToolbarClick(whiteboard, target) {
  const button = target && target.closest ? target.closest("button") : null;
  if (!button || !whiteboard) return false;
  if (button.hasAttribute("wb_tool")) whiteboard.setTool(button.getAttribute("wb_tool"));
  else if (button.hasAttribute("wb_color")) whiteboard.setColor(button.getAttribute("wb_color"));
  else {
    switch (button.getAttribute("wb_command")) {
      case "undo":
        whiteboard.undo();
        break;
      case "clear":
        whiteboard.clear(false);
        break;
      case "clear-all":
        whiteboard.clear(true);
        break;
      case "save":
        whiteboard.getWhiteboardSnapshot();
        break;
      case "allow": {
        // The opposite of the permission as it stands now, not as the bar last drew it.
        const permission = drawingPermission(whiteboard.getState());
        if (permission) whiteboard.setAnnotationsAllowed(!permission.allowed);
        break;
      }
      default:
        return false;
    }
  }
  return true;
}
