import type { CSSProperties } from "react";
import { messageOf, valueText, type Correction, type Region } from "@/lib/comparison-report";
import { issueColor } from "@/lib/issue-matching";

type IssueBoxProps = {
  correction: Correction;
  // The region already scaled to the shown image.
  box: Region;
  selected: boolean;
  hovered: boolean;
  onSelect: (correction: Correction) => void;
  onHover: (correction: Correction | null) => void;
};

const RESTING_FILL = "rgba(245, 116, 15, 0.3)";
const RESTING_BORDER = "rgba(245, 116, 15, 0.6)";
const SELECTED_SHADOW = "0 0 0 3px rgba(245, 116, 15, 0.3), 0 4px 12px rgba(0,0,0,0.15)";
const HOVERED_SHADOW = "0 0 0 2px rgba(245, 116, 15, 0.2)";

// One numbered box over an issue's region of the error map.
export default function IssueBox({ correction, box, selected, hovered, onSelect, onHover }: IssueBoxProps) {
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
    transition: "all 200ms",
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
