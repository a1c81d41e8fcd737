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
// and sized in shares of the image's natural size, so it follows the image
// at whatever size the image is shown, with nothing measured. It stacks: the
// others at 10, an active box (one or two at a time) above them. The resting
// look is one plain class each for the box and its number badge
// (globals.css), not a list of utilities: a report of hundreds of issues
// makes as many boxes at once, and each utility's variables are resolved
// again for every one of them. The changes of look run as transitions.
const BOX_CLASS = "issue-box";
// The number badge sits over the box's top-left corner, by its margins.
const BADGE_CLASS = "issue-box-badge";
const SELECTED_SHADOW = "0 0 0 3px rgba(245, 116, 15, 0.3), 0 4px 12px rgba(0,0,0,0.15)";
const HOVERED_SHADOW = "0 0 0 2px rgba(245, 116, 15, 0.2)";

// A length of the image's natural size as a share of the natural length
// along the same side, which the image's shown size turns into the shown
// length; the natural length itself where the image tells no size.
const share = (part: number, natural: number) => (natural > 0 ? `${(100 * part) / natural}%` : `${part}px`);

// The place and size of a region's box over the image, at whatever size the
// image is shown.
export function regionPlacement(region: Region, naturalWidth: number, naturalHeight: number): CSSProperties {
  return {
    left: share(region.x, naturalWidth),
    top: share(region.y, naturalHeight),
    width: share(Math.max(region.width, 0), naturalWidth),
    height: share(Math.max(region.height, 0), naturalHeight),
  };
}

// One numbered box over an issue's region of the error map; none for an
// issue without a usable region. Drawn again only when its own issue, the
// image's natural size or its state changes, not when another box is
// hovered or selected, nor when the image is shown at another size.
function IssueBox({ correction, naturalWidth, naturalHeight, selected, hovered, onSelect, onHover }: IssueBoxProps) {
  const region = usableRegion(correction);
  if (!region) return null;
  const { color, activeFill } = issueColor(messageOf(correction));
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
      className={BOX_CLASS}
      style={style}
      onClick={() => onSelect(correction)}
      onMouseEnter={() => onHover(correction)}
      onMouseLeave={() => onHover(null)}
    >
      <span className={BADGE_CLASS} style={{ backgroundColor: color }}>
        {valueText(correction.id)}
      </span>
    </div>
  );
}

export default memo(IssueBox);
