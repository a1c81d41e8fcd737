type LogoMarkProps = { size?: number; className?: string };

// The lightning-bolt glyph, white on a rounded square filled with the main
// brand gradient.
export default function LogoMark({ size = 40, className = "" }: LogoMarkProps) {
  return (
    <span
      className={`inline-flex items-center justify-center rounded-xl bg-gradient-to-br from-brand to-brand-deep text-white ${className}`}
      style={{ width: size, height: size }}
      aria-hidden="true"
    >
      <svg width={size * 0.6} height={size * 0.6} viewBox="0 0 24 24" fill="none" stroke="currentColor">
        <path strokeLinecap="round" strokeLinejoin="round" strokeWidth={2} d="M13 10V3L4 14h7v7l9-11h-7z" />
      </svg>
    </span>
  );
}
