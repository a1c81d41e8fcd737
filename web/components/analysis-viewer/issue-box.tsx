import { memo, type CSSProperties } from "react";
import { messageOf, usableRegion, valueText, type Correction, type Region } from "@/lib/comparison-report";
import { issueColor } from "@/lib/issue-matching";

type IssueBoxProps = {
  correction: Correction;
  // The image's natural size, which the regions are measured against.
  naturalWidth: number;
  naturalHeight: number;
  selected: boolean;
  hovered: boolean;
  onSelect: (correction: Correction) => void;
  onHover: (correction: Correction | null) => void;
};

// A box stands over the image in the image's own frame (ImagePanel), placed
// in shares of the image's natural size, so it follows the image at whatever
// size the image is shown, with nothing measured. It stacks: the others at
// 10, an active box (one or two at a time) above them. A report of hundreds
// of issues makes as many boxes at once, and each one's cost is paid again
// at every open, so a box is a single element at rest: one plain class
// (globals.css) gives the resting look and draws the number badge as the
// box's own generated content, from its data-issue-box attribute, in the
// colour its tone class names; the inline style holds only the placement.
// The changes of look run as transitions.
const BOX_CLASS = "issue-box";
const SELECTED_SHADOW = "0 0 0 3px rgba(245, 116, 15, 0.3), 0 4px 12px rgba(0,0,0,0.15)";
const HOVERED_SHADOW = "0 0 0 2px rgba(245, 116, 15, 0.2)";

const percent = (part: number, whole: number) => `${(100 * part) / whole}%`;

// The place and size of a region's box over the image, at whatever size the
// image is shown: its four edges as shares of the natural size (one
// declaration); the region in the image's own pixels where the image tells
// no size.
export function regionPlacement(region: Region, naturalWidth: number, naturalHeight: number): CSSProperties {
  const width = Math.max(region.width, 0);
  const height = Math.max(region.height, 0);
  if (naturalWidth > 0 && naturalHeight > 0) {
    const top = percent(region.y, naturalHeight);
    const right = percent(naturalWidth - region.x - width, naturalWidth);
    const bottom = percent(naturalHeight - region.y - height, naturalHeight);
    const left = percent(region.x, naturalWidth);
    return { inset: `${top} ${right} ${bottom} ${left}` };
  }
  return { left: `${region.x}px`, top: `${region.y}px`, width: `${width}px`, height: `${height}px` };
}

// One numbered box over an issue's region of the error map; none for an
// issue without a usable region. Drawn again only when its own issue, the
// image's natural size or its state changes, not when another box is
// hovered or selected, nor when the image is shown at another size.
function IssueBox({ correction, naturalWidth, naturalHeight, selected, hovered, onSelect, onHover }: IssueBoxProps) {
  const region = usableRegion(correction);
  if (!region) return null;
  const { color, activeFill, tone } = issueColor(messageOf(correction));
  const style = regionPlacement(region, naturalWidth, naturalHeight);
  if (selected || hovered) {
    Object.assign(style, {
      backgroundColor: activeFill,
      borderColor: color,
      boxShadow: selected ? SELECTED_SHADOW : HOVERED_SHADOW,
      zIndex: selected ? 20 : 15,
      transform: "scale(1.02)",
    });
  }
  return (
    <div
      data-issue-box={valueText(correction.id)}
      className={`${BOX_CLASS} ${BOX_CLASS}-${tone}`}
      style={style}
      onClick={() => onSelect(correction)}
      onMouseEnter={() => onHover(correction)}
      onMouseLeave={() => onHover(null)}
    />
  );
}

export default memo(IssueBox);
