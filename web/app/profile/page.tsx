"use client";

import AuthenticationProvider from "@/components/authentication-provider";
import ProfileSettings from "@/components/profile/profile-settings";

export default function ProfilePage() {
  return (
    <AuthenticationProvider>
      <ProfileSettings />
    </AuthenticationProvider>
  );
}
