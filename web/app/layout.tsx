import type { Metadata, Viewport } from "next";
import type { ReactNode } from "react";
import { preload } from "react-dom";
import ClientProviders from "@/components/client-providers";
import { THEME_SCRIPT } from "@/lib/theme-script";
import "./globals.css";

export const metadata: Metadata = {
  title: "The Quorvend Desktop",
  description:
    "Desktop application with Azure AD authentication, Python script launcher, and Azure Blob Storage integration",
};

export const viewport: Viewport = {
  width: "device-width",
  initialScale: 1,
};

type RootLayoutProps = { children: ReactNode };

// The Latin files of both faces, which nearly every text needs.
const PRELOADED_FONTS = ["/fonts/instrument-sans-latin-400-normal.woff2", "/fonts/goldman-latin-400-normal.woff2"];

export default function RootLayout({ children }: RootLayoutProps) {
  for (const href of PRELOADED_FONTS) preload(href, { as: "font", type: "font/woff2", crossOrigin: "anonymous" });
  return (
    // The theme script adds `dark` before React hydrates, so the live class
    // list differs from the pre-rendered one on purpose.
    <html lang="en" className="font-variable-instrument-sans font-variable-goldman" suppressHydrationWarning>
      <head>
        <script id="theme-script" dangerouslySetInnerHTML={{ __html: THEME_SCRIPT }} />
      </head>
      <body className="font-instrument-sans antialiased">
        <ClientProviders>{children}</ClientProviders>
      </body>
    </html>
  );
}
