import { memo, type CSSProperties } from "react";
import { messageOf, usableRegion, valueText, type Correction, type Region } from "@/lib/comparison-report";
import { issueColor } from "@/lib/issue-matching";

type IssueBoxProps = {
  correction: Correction;
  // The factor from the image's natural size to the size it is shown at.
  scale: number;
  selected: boolean;
  hovered: boolean;
  onSelect: (correction: Correction) => void;
  onHover: (correction: Correction | null) => void;
};

const RESTING_FILL = "rgba(245, 116, 15, 0.3)";
const RESTING_BORDER = "rgba(245, 116, 15, 0.6)";
const SELECTED_SHADOW = "0 0 0 3px rgba(245, 116, 15, 0.3), 0 4px 12px rgba(0,0,0,0.15)";
const HOVERED_SHADOW = "0 0 0 2px rgba(245, 116, 15, 0.2)";
// The changes of look run as transitions; place and size follow the image
// at once, so a resize or the first measurement of a large report does not
// animate every box.
const TRANSITION = ["background-color", "border-color", "box-shadow", "transform", "z-index"].map((p) => `${p} 200ms`).join(", ");

// A region of the image at its natural size, at the size it is shown.
export function scaleRegion(region: Region, scale: number): Region {
  return { x: region.x * scale, y: region.y * scale, width: region.width * scale, height: region.height * scale };
}

// One numbered box over an issue's region of the error map; none for an
// issue without a usable region. Drawn again only when its own issue, the
// scale or its state changes, not when another box is hovered or selected.
function IssueBox({ correction, scale, selected, hovered, onSelect, onHover }: IssueBoxProps) {
  const region = usableRegion(correction);
  if (!region) return null;
  const box = scaleRegion(region, scale);
  const { color, activeFill } = issueColor(messageOf(correction));
  const active = selected || hovered;
  const style: CSSProperties = {
    left: `${box.x}px`,
    top: `${box.y}px`,
    width: `${box.width}px`,
    height: `${box.height}px`,
    backgroundColor: active ? activeFill : RESTING_FILL,
    border: `2px solid ${active ? color : RESTING_BORDER}`,
    borderRadius: "4px",
    boxShadow: selected ? SELECTED_SHADOW : hovered ? HOVERED_SHADOW : "none",
    zIndex: selected ? 20 : hovered ? 15 : 10,
    transform: active ? "scale(1.02)" : "none",
    transition: TRANSITION,
  };
  return (
    <div
      data-issue-box={valueText(correction.id)}
      className="absolute cursor-pointer"
      style={style}
      onClick={() => onSelect(correction)}
      onMouseEnter={() => onHover(correction)}
      onMouseLeave={() => onHover(null)}
    >
      <span
        className="absolute -left-3 -top-3 flex h-6 w-6 items-center justify-center rounded-full text-xs font-bold text-white"
        style={{ backgroundColor: color }}
      >
        {valueText(correction.id)}
      </span>
    </div>
  );
}

export default memo(IssueBox);
