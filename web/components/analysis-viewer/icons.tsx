// Outline icons, drawn in the current text colour; the workspace adds its own
// over the same outline.
import type { ReactNode } from "react";

export type IconProps = { className?: string };

export function Outline({ className = "h-5 w-5", children }: IconProps & { children: ReactNode }) {
  return (
    <svg
      className={className}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}

export function ImageIcon(props: IconProps) {
  return (
    <Outline {...props}>
      <rect x="3" y="4" width="18" height="16" rx="2" />
      <circle cx="8.5" cy="9.5" r="1.5" />
      <path d="M21 16l-5-5-9 9" />
    </Outline>
  );
}

export function WarningIcon(props: IconProps) {
  return (
    <Outline {...props}>
      <path d="M12 9v4m0 4h.01M10.3 3.9L1.8 18a2 2 0 001.7 3h17a2 2 0 001.7-3L13.7 3.9a2 2 0 00-3.4 0z" />
    </Outline>
  );
}

export function FlagIcon(props: IconProps) {
  return (
    <Outline {...props}>
      <path d="M4 21V4m0 0h11l-1.5 4L15 12H4" />
    </Outline>
  );
}

export function CrossIcon(props: IconProps) {
  return (
    <Outline {...props}>
      <path d="M6 6l12 12M18 6L6 18" />
    </Outline>
  );
}

export function CheckIcon(props: IconProps) {
  return (
    <Outline {...props}>
      <path d="M5 13l4 4L19 7" />
    </Outline>
  );
}

export function DownloadIcon(props: IconProps) {
  return (
    <Outline {...props}>
      <path d="M12 4v12m0 0l-4-4m4 4l4-4M4 20h16" />
    </Outline>
  );
}
