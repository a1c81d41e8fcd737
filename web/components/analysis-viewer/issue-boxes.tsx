import { useLayoutEffect, useRef, type CSSProperties, type MouseEvent } from "react";
import { messageOf, usableRegion, valueText, type Correction, type Region } from "@/lib/comparison-report";
import { issueColor } from "@/lib/issue-matching";
import { sameIssue } from "./issues-list";

type IssueBoxesProps = {
  // The boxes to draw, in report order (a later box lies over an earlier one).
  corrections: Correction[];
  // The image's natural size, which the regions are measured against.
  naturalWidth: number;
  naturalHeight: number;
  selectedIssue: Correction | null;
  hoveredIssue: Correction | null;
  onSelect: (correction: Correction) => void;
  onHover: (correction: Correction | null) => void;
};

// The numbered boxes over the error map. Each stands in the image's own frame
// (ImagePanel), placed in shares of the image's natural size, so it follows
// the image at whatever size the image is shown, with nothing measured. It
// stacks: the others at 10, an active box (one or two at a time) above them.
//
// A report of hundreds of issues makes as many boxes at every open, so the
// boxes are plain elements made in one pass, not a component each: at rest
// every box looks as its plain classes say (globals.css), its number badge
// drawn by the box itself from its data-issue-box (the id) in the colour of
// its tone class, and the box's inline style holds only its placement. Only
// the active boxes' look is set on them, and changed again when they stop
// being active, through the transitions. The layer itself draws nothing
// (display: contents): the boxes stand in the frame as its own children
// would, and inherit the badges' text settings from it.
//
// The badge is the box's generated content rather than an element of its
// own: an element with its text for each of hundreds of boxes made the
// viewer's open several milliseconds slower, in making the elements and in
// drawing them. Drawn by the box, the badge is part of it for the pointer,
// and stacks and scales with it.
const BOX_CLASS = "issue-box";
const LAYER_CLASS = "issue-box-layer";
const SELECTED_SHADOW = "0 0 0 3px rgba(245, 116, 15, 0.3), 0 4px 12px rgba(0,0,0,0.15)";
const HOVERED_SHADOW = "0 0 0 2px rgba(245, 116, 15, 0.2)";
// What an active look sets, and so what going back to rest clears.
const ACTIVE_PROPERTIES = ["background-color", "border-color", "box-shadow", "z-index", "transform"];

const percent = (part: number, whole: number) => `${(100 * part) / whole}%`;

// The place and size of a region's box over the image, at whatever size the
// image is shown, as the text of the box's style attribute: its four edges as
// shares of the natural size (one declaration); the region in the image's own
// pixels where the image tells no size.
export function regionPlacement(region: Region, naturalWidth: number, naturalHeight: number): string {
  const width = Math.max(region.width, 0);
  const height = Math.max(region.height, 0);
  if (naturalWidth > 0 && naturalHeight > 0) {
    const top = percent(region.y, naturalHeight);
    const right = percent(naturalWidth - region.x - width, naturalWidth);
    const bottom = percent(naturalHeight - region.y - height, naturalHeight);
    const left = percent(region.x, naturalWidth);
    return `inset: ${top} ${right} ${bottom} ${left}`;
  }
  return `left: ${region.x}px; top: ${region.y}px; width: ${width}px; height: ${height}px`;
}

// The look of an active box, or none at rest.
function activeLook(correction: Correction, selected: boolean, hovered: boolean): CSSProperties | null {
  if (!selected && !hovered) return null;
  const { color, activeFill } = issueColor(messageOf(correction));
  return {
    backgroundColor: activeFill,
    borderColor: color,
    boxShadow: selected ? SELECTED_SHADOW : HOVERED_SHADOW,
    zIndex: selected ? 20 : 15,
    transform: "scale(1.02)",
  };
}

function setLook(box: HTMLElement, look: CSSProperties | null) {
  if (look === null) {
    for (const property of ACTIVE_PROPERTIES) box.style.removeProperty(property);
  } else {
    Object.assign(box.style, look);
  }
}

// One numbered box over an issue's region; none for an issue without a
// usable region.
function makeBox(correction: Correction, naturalWidth: number, naturalHeight: number): HTMLDivElement | null {
  const region = usableRegion(correction);
  if (!region) return null;
  const id = valueText(correction.id);
  const box = document.createElement("div");
  box.className = `${BOX_CLASS} ${BOX_CLASS}-${issueColor(messageOf(correction)).tone}`;
  // The box's issue, and the number its badge shows.
  box.setAttribute("data-issue-box", id);
  // Given as the attribute's text: set through the style object, the
  // placement of hundreds of new boxes took longer than the rest of making
  // and drawing them.
  box.setAttribute("style", regionPlacement(region, naturalWidth, naturalHeight));
  return box;
}

// A box drawn: the issue it stands for, and whether it has an active look.
type Drawn = { correction: Correction; active: boolean };

export default function IssueBoxes({ corrections, naturalWidth, naturalHeight, selectedIssue, hoveredIssue, onSelect, onHover }: IssueBoxesProps) {
  const layer = useRef<HTMLDivElement>(null);
  // The boxes drawn, in report order.
  const drawn = useRef(new Map<HTMLElement, Drawn>());
  // The selection and hover of this render, for the boxes made in it.
  const state = useRef({ selectedIssue, hoveredIssue });
  useLayoutEffect(() => {
    state.current = { selectedIssue, hoveredIssue };
  });

  // Before the first paint, so that the boxes come in the same frame as the
  // viewer that shows them.
  useLayoutEffect(() => {
    const into = layer.current;
    if (!into) return;
    const made = new Map<HTMLElement, Drawn>();
    const boxes = document.createDocumentFragment();
    const { selectedIssue: selected, hoveredIssue: hovered } = state.current;
    for (const correction of corrections) {
      const box = makeBox(correction, naturalWidth, naturalHeight);
      if (!box) continue;
      const look = activeLook(correction, sameIssue(selected, correction), sameIssue(hovered, correction));
      if (look) setLook(box, look);
      made.set(box, { correction, active: look !== null });
      boxes.appendChild(box);
    }
    into.replaceChildren(boxes);
    drawn.current = made;
  }, [corrections, naturalWidth, naturalHeight]);

  // A change of selection or hover sets the look of the boxes it concerns
  // only: those that become active and those that stop being active.
  useLayoutEffect(() => {
    for (const [box, entry] of drawn.current) {
      const selected = sameIssue(selectedIssue, entry.correction);
      const hovered = sameIssue(hoveredIssue, entry.correction);
      if (!selected && !hovered && !entry.active) continue;
      setLook(box, activeLook(entry.correction, selected, hovered));
      entry.active = selected || hovered;
    }
  }, [selectedIssue, hoveredIssue]);

  // The box an event's node lies in (its badge is its own), if any.
  const boxAt = (node: EventTarget | null): HTMLElement | null =>
    node instanceof Element ? node.closest<HTMLElement>("[data-issue-box]") : null;
  const issueAt = (box: HTMLElement | null) => (box ? (drawn.current.get(box)?.correction ?? null) : null);

  // Entering and leaving count per box, as the pointer crosses a box's edge:
  // from one box straight into another, the second is the hovered one.
  const onClick = (event: MouseEvent) => {
    const issue = issueAt(boxAt(event.target));
    if (issue) onSelect(issue);
  };
  const onMouseOver = (event: MouseEvent) => {
    const box = boxAt(event.target);
    if (box && box !== boxAt(event.relatedTarget)) {
      const issue = issueAt(box);
      if (issue) onHover(issue);
    }
  };
  const onMouseOut = (event: MouseEvent) => {
    const box = boxAt(event.target);
    const into = boxAt(event.relatedTarget);
    if (box && box !== into && !issueAt(into)) onHover(null);
  };

  return <div ref={layer} className={LAYER_CLASS} onClick={onClick} onMouseOver={onMouseOver} onMouseOut={onMouseOut} />;
}
